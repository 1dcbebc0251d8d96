// SPDX-License-Identifier: MIT
#include "../authoring/authoring_test_env.h"
#include "ui_test_support.h"

#include <ui/controls/dropdown_menu.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/model_selector_model.h>

#include <platform/debug_log.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace folvia::ui {
namespace {

using test::processEvents;
using test::run;
using test::waitUntil;
using test::authoring::AuthoringEnv;
using test::authoring::names;

// Follows the list of chosen models from the stored preference through the selector's model to the
// control, its menu and the pick it reports. The cases plant a stored list or announce a new one,
// then compare the options offered, the text left in the store and the pixels of the painted rows.
// Showing a selector starts a load and a click starts another, so the widget cases wait for the
// expected state before they go on. The last test checks the open list as a picture in both
// themes.
const QString kSelected = QStringLiteral("selected_models");
const QString kListTag = QStringLiteral("string_list");

class ModelSelectorTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Built from the folder's path, so folder must be declared first; it also outlives env.
    AuthoringEnv env{folder.path()};
};

TEST_F(ModelSelectorTest, ModelLoadsOnceAtATimeAndKeepsItsListOnFailure)
{
    env.plant(kSelected, QStringLiteral("[gpt-4o, gpt-4o, o1-mini]"), kListTag);
    ModelSelectorModel selector(env.preferences);
    int changes = 0;
    QObject::connect(&selector, &ModelSelectorModel::changed, [&changes] { ++changes; });

    // The load has begun by the time the call returns, which is why isLoading() holds before run()
    // waits for the end.
    auto first = selector.loadSelectedModels();
    EXPECT_TRUE(selector.isLoading());
    run(selector.loadSelectedModels()); // returns at once: a load is running
    EXPECT_TRUE(selector.isLoading());
    run(std::move(first));
    EXPECT_FALSE(selector.isLoading());
    EXPECT_EQ(selector.models(), names({"gpt-4o", "o1-mini"}));
    // Loading also writes the list back without its duplicate, so the store changes and not just
    // the list in memory.
    EXPECT_EQ(env.raw(kSelected), QStringLiteral("[gpt-4o, o1-mini]"));
    // One change as the load starts and one as it ends; the call made in between adds none.
    EXPECT_EQ(changes, 2);

    platform::DebugLogCapture log;
    // The duplicate is what makes the load write, and so meet the failing store. Had the load gone
    // through, the list would be o1-mini alone; the two earlier names show that it was kept.
    env.plant(kSelected, QStringLiteral("[o1-mini, o1-mini]"), kListTag);
    env.failWrites(true);
    run(selector.loadSelectedModels());
    EXPECT_FALSE(selector.isLoading());
    EXPECT_EQ(selector.models(), names({"gpt-4o", "o1-mini"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading selected models: ")));
}

TEST_F(ModelSelectorTest, ModelGoneBeforeItsLoadEndsIsLeftAlone)
{
    env.plant(kSelected, QStringLiteral("[gpt-4o]"), kListTag);
    auto selector = std::make_unique<ModelSelectorModel>(env.preferences);
    auto loading = selector->loadSelectedModels();
    // The load is still held here and is run to its end without its model. There is nothing to
    // compare: the test passes if finishing the load does not touch the destroyed object.
    selector.reset();
    run(std::move(loading));
}

TEST_F(ModelSelectorTest, ModelOffersEachAnnouncedListWithoutEmptyNames)
{
    ModelSelectorModel selector(env.preferences);
    int changes = 0;
    QObject::connect(&selector, &ModelSelectorModel::changed, [&changes] { ++changes; });
    selector.onSelectedModelsAnnounced(names({"gpt-4o", "", "o1-mini"}));
    EXPECT_EQ(selector.models(), names({"gpt-4o", "o1-mini"}));
    // A list of blank names alone empties the options and still counts as a change, the second of
    // the two.
    selector.onSelectedModelsAnnounced(names({""}));
    EXPECT_TRUE(selector.models().isEmpty());
    EXPECT_EQ(changes, 2);
}

// A selector shown in a window, with the picks it reported.
struct ShownSelector {
    // The callback holds this, so the object has to stay where it was built. The window is the
    // selector's parent and deletes it.
    ShownSelector(AuthoringEnv &env, QString selected, std::optional<int> width = 200)
    {
        window.resize(500, 420);
        selector = new ModelSelector(
            env.ai, std::move(selected), [this](const QString &model) { picks.push_back(model); }, width, &window);
        selector->move(20, 20);
        window.show();
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // stand in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void click() { QTest::mouseClick(selector, Qt::LeftButton, {}, selector->rect().center()); }
    bool loaded() const { return !selector->isLoading(); }

    QWidget window;
    ModelSelector *selector;
    QStringList picks;
};

TEST_F(ModelSelectorTest, FirstShowOffersTheStoredModelsOnceEach)
{
    env.plant(kSelected, QStringLiteral("[gpt-4o, o1-mini, gpt-4o]"), kListTag);
    ShownSelector shown(env, QStringLiteral("o1-mini"));
    // The later gpt-4o is dropped and the first keeps its place, so o1-mini is row 1 of the menu
    // opened below.
    ASSERT_TRUE(waitUntil([&] { return shown.selector->options() == names({"gpt-4o", "o1-mini"}); }));
    EXPECT_EQ(shown.selector->value(), QStringLiteral("o1-mini"));
    EXPECT_EQ(env.raw(kSelected), QStringLiteral("[gpt-4o, o1-mini]"));

    shown.click();
    DropdownMenu *menu = shown.selector->openMenu();
    ASSERT_NE(menu, nullptr);
    // The width handed to the selector, 200 by default, is the menu's width too.
    EXPECT_EQ(menu->width(), 200);
    // The same model again is still reported.
    QTest::mouseClick(menu->row(1), Qt::LeftButton, {}, menu->row(1)->rect().center());
    EXPECT_EQ(shown.picks, names({"o1-mini"}));
}

TEST_F(ModelSelectorTest, WithNoEnabledModelNothingOpensAndNoBlankEntryIsOffered)
{
    // An empty list and one holding only blanks must end the same way: no options, and the
    // selected name kept although nothing offers it.
    for (const char *stored : {"[]", "[, ]"}) {
        SCOPED_TRACE(stored);
        env.plant(kSelected, QString::fromLatin1(stored), kListTag);
        ShownSelector shown(env, QStringLiteral("gpt-4o"));
        ASSERT_TRUE(waitUntil([&] { return shown.loaded(); }));
        processEvents();
        EXPECT_TRUE(shown.selector->options().isEmpty());
        EXPECT_EQ(shown.selector->value(), QStringLiteral("gpt-4o"));
        shown.click();
        EXPECT_EQ(shown.selector->openMenu(), nullptr);
        // The click opens nothing but still reloads, so the options are checked again after that
        // load.
        ASSERT_TRUE(waitUntil([&] { return shown.loaded(); }));
        EXPECT_TRUE(shown.selector->options().isEmpty());
    }
}

TEST_F(ModelSelectorTest, FollowsANewChoiceWithoutAClickAndReloadsOnEveryClick)
{
    env.plant(kSelected, QStringLiteral("[gpt-4o]"), kListTag);
    ShownSelector shown(env, QStringLiteral("claude-3-5-haiku-latest"));
    ASSERT_TRUE(waitUntil([&] { return shown.selector->options() == names({"gpt-4o"}); }));

    // Announced while the selector is on screen: the options follow without a click, less the
    // blank name.
    env.ai.announceSelectedModels(names({"gpt-4o", "", "gemini-1.5-pro"}));
    ASSERT_TRUE(waitUntil([&] { return shown.selector->options() == names({"gpt-4o", "gemini-1.5-pro"}); }));

    // A click opens the list held now and reloads the stored one for the next opening.
    env.plant(kSelected, QStringLiteral("[o1-mini]"), kListTag);
    // The reload may end before the click returns, so the loading state is
    // recorded as it passes rather than looked at afterwards.
    bool sawLoading = false;
    // Once set, the flag stays set, so the change that ends the load cannot clear it.
    QObject::connect(&shown.selector->model(), &ModelSelectorModel::changed, shown.selector,
                     [&] { sawLoading = sawLoading || shown.selector->model().isLoading(); });
    shown.click();
    ASSERT_NE(shown.selector->openMenu(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown.selector->options() == names({"o1-mini"}); }));
    EXPECT_TRUE(sawLoading);
    EXPECT_FALSE(shown.selector->isLoading());
}

// The pixels of a painted row in the blue that marks the chosen entry.
int markedPixels(QWidget *row)
{
    const QImage image = row->grab().toImage();
    const QColor blue = QColor::fromRgba(DropdownMenu::kSelectedBlue);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be up to 39 levels off, which takes in slightly blended pixels. The
            // comparison adds 1 or 0.
            count += std::abs(c.red() - blue.red()) < 40 && std::abs(c.green() - blue.green()) < 40 &&
                     std::abs(c.blue() - blue.blue()) < 40;
        }
    return count;
}

TEST_F(ModelSelectorTest, AModelNotAmongTheChosenShowsClosedAndMarksNoEntry)
{
    env.plant(kSelected, QStringLiteral("[gpt-4o, o1-mini]"), kListTag);
    // Waits for both options first, because a click opens the list held at that moment. The lambda
    // returns a pointer, so it uses EXPECT and leaves the null check to its callers.
    const auto openFor = [&](ShownSelector &shown) {
        EXPECT_TRUE(waitUntil([&] { return shown.selector->options().size() == 2; }));
        shown.click();
        return shown.selector->openMenu();
    };
    {
        // A chosen model among the list: its row, and only its row, is marked.
        ShownSelector shown(env, QStringLiteral("o1-mini"));
        DropdownMenu *menu = openFor(shown);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(markedPixels(menu->row(0)), 0);
        // Shows that the count does find a mark; without it the zeros expected below would prove
        // nothing.
        EXPECT_GT(markedPixels(menu->row(1)), 20);
    }
    // The first selector and its window went with the block above, so this menu is the only one
    // open.
    ShownSelector shown(env, QStringLiteral("llama-3.1-8b-instant"));
    DropdownMenu *menu = openFor(shown);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(shown.selector->value(), QStringLiteral("llama-3.1-8b-instant"));
    for (int row = 0; row < 2; ++row) {
        ASSERT_NE(menu->row(row), nullptr);
        EXPECT_EQ(markedPixels(menu->row(row)), 0) << "row " << row;
    }
}

// Has no fixture members: the test builds its own folder and environment after setting the theme,
// so the widgets are made under the theme they are pictured in.
class ModelSelectorOnScreen : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(ModelSelectorOnScreen, OpenList)
{
    test::ScopedTheme theme(GetParam());
    test::TempFolder folder;
    AuthoringEnv env(folder.path());
    env.plant(kSelected,
              QStringLiteral("[gpt-4o, gpt-4o-mini, claude-3-7-sonnet-latest, gemini-2.0-flash, llama3.2:3b]"),
              kListTag);
    ShownSelector shown(env, QStringLiteral("gpt-4o-mini"));
    shown.window.setAutoFillBackground(true);
    // Waiting for all five names puts every row in the picture, as the click opens only what is
    // held.
    ASSERT_TRUE(waitUntil([&] { return shown.selector->options().size() == 5; }));
    shown.click();
    ASSERT_NE(shown.selector->openMenu(), nullptr);
    test::settle();
    // Saves the picture and checks that texts fit, stay inside the window and stand out from their
    // ground. The theme in the name keeps the two runs' pictures apart.
    test::expectScreenReads(&shown.window, QStringLiteral("model-selector-open-%1").arg(test::themeName(GetParam())));
}

// Runs the test once for each theme and ends its name with the theme's name instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(Themes, ModelSelectorOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
} // namespace folvia::ui
