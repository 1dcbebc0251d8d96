// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <startup/startup_test_support.h>

#include <ui/controls/labeled_text_field.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/settings_tab_button.h>
#include <ui/settings/theme_segmented_control.h>
#include <ui/state/app_context.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_state.h>

#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/key_value_store.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <semaphore>

using namespace folvia;
using namespace folvia::ui;

namespace {

// Tests of opening, using and closing the settings dialog, and of its General tab. The dialog
// tests use plain text editors as tab bodies and a gate that holds the opening, so that they can
// look at the time between a request and the dialog. The General tab tests start real services on
// a temporary home and compare what the tab shows with what is stored. Much of the work is
// asynchronous, so they wait for a state to be reached before they act on it or check it.
struct Bodies {
    int made = 0;
    SettingsTabBodies make()
    {
        SettingsTabBodies tabs;
        for (int i = 0; i < kSettingsTabCount; ++i) {
            // The index is captured by value because the function runs after the loop has ended.
            // It also keeps a pointer to this object, so the object must outlive every set of
            // bodies it hands out.
            tabs.create[i] = [this, i](QWidget *parent) -> QWidget * {
                ++made;
                auto *body = new QPlainTextEdit(parent);
                body->setObjectName(QStringLiteral("body%1").arg(i));
                return body;
            };
        }
        return tabs;
    }
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(1600, 1000);
        window.show();
    }

    // Holds the opening until released, as the AI service's start may.
    QCoro::Task<> prepare()
    {
        auto waiting = gate.wait();
        co_await std::move(waiting);
    }

    // The order of the members matters. The launcher's two functions reach the bodies and the gate
    // through the fixture, so both are declared before it. Destruction runs in reverse: the window
    // goes first with the dialog that is its child, then the launcher, and last the things it
    // calls.
    Bodies bodies;
    platform::Completer<> gate;
    SettingsDialogLauncher launcher{[this] { return bodies.make(); }, [this] { return prepare(); }};
    QMainWindow window;
};

TEST(SettingsDialogSize, FollowsTheWindowUpToItsLimits)
{
    // Each side is 85% of the window's, up to 1000×700. A 1600×1000 window would give 1360×850, so
    // both limits apply; a 1000×600 window gives 850×510, below both.
    EXPECT_EQ(SettingsDialog::dialogSize(QSize(1600, 1000)), QSize(1000, 700));
    EXPECT_EQ(SettingsDialog::dialogSize(QSize(1000, 600)), QSize(850, 510));
}

TEST_F(SettingsDialogTest, TwoQuickMenuRequestsOpenOneDialog)
{
    // The gate is still closed here, so both requests are made before any dialog exists. The
    // second must be dropped, not queued: one dialog appears, at the tab of the first request.
    platform::spawn(launcher.openSettingsDialog(&window, kGeneralTab), &window, QStringLiteral("open"));
    platform::spawn(launcher.openSettingsDialog(&window, kAboutTab), &window, QStringLiteral("open"));
    // An opening counts as open from the request on, before there is a dialog. This is what lets a
    // second request be turned away during the wait.
    EXPECT_TRUE(launcher.isSettingsDialogOpen());
    EXPECT_EQ(launcher.dialog(), nullptr) << "the dialog waits for the AI service";
    gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    test::processEvents();
    EXPECT_EQ(window.findChildren<SettingsDialog *>().size(), 1);
    EXPECT_EQ(launcher.dialog()->selectedTab(), kGeneralTab);
    // Every body is made as the dialog opens, without a visit to its tab.
    EXPECT_TRUE(test::waitUntil([&] { return bodies.made == kSettingsTabCount; }));
    // The window's size gives 1000×700; a screen narrower than the window
    // narrows it to what can be seen (the height scrolls).
    SettingsDialog *dialog = launcher.dialog();
    EXPECT_EQ(dialog->frame()->size(),
              QSize(std::min(1000, dialog->visibleArea().width() - 2 * OverlayDialog::kEdgeMargin), 700));
}

TEST_F(SettingsDialogTest, ABarrierClickClosesAndANewOpeningStartsAtItsOwnTab)
{
    // Completed before the request, so the preparation has nothing to wait for in this test.
    gate.complete();
    platform::spawn(launcher.openSettingsDialog(&window, kGeneralTab), &window, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    SettingsDialog *dialog = launcher.dialog();
    // A click inside the frame keeps it; one on the barrier closes it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->frame()->geometry().center());
    EXPECT_FALSE(dialog->isFinished());
    // The point is close to the dialog's own top left corner, outside the centred frame, so the
    // click lands on the barrier.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // The next request has to wait for this, since a request made while the dialog still counts as
    // open is ignored.
    ASSERT_TRUE(test::waitUntil([&] { return !launcher.isSettingsDialogOpen(); }));

    platform::spawn(launcher.openSettingsDialog(&window, kAboutTab), &window, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    // The tab comes from the new request; the General tab of the closed dialog is not remembered.
    EXPECT_EQ(launcher.dialog()->selectedTab(), kAboutTab);
    EXPECT_TRUE(launcher.dialog()->tabButton(kAboutTab)->isSelected());
    EXPECT_FALSE(launcher.dialog()->tabButton(kGeneralTab)->isSelected());
}

// At 800×600 the dialog lies inside the window, starts with the focus on
// its selected tab, keeps Tab inside, and Escape gives the focus back.
TEST_F(SettingsDialogTest, FitsASmallWindowAndTakesTheKeyboard)
{
    window.resize(800, 600);
    auto *opener = new QLineEdit(&window);
    window.setCentralWidget(opener);
    opener->show();
    test::processEvents();
    opener->setFocus();
    // The window's own focus widget is asked for, not the application's, so the check does not
    // depend on the test window being the active one.
    ASSERT_EQ(window.focusWidget(), opener);
    gate.complete();
    platform::spawn(launcher.openSettingsDialog(&window, kModelsTab), &window, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    SettingsDialog *dialog = launcher.dialog();
    test::processEvents();
    EXPECT_TRUE(dialog->visibleArea().contains(dialog->frame()->geometry()));
    // 85% of 800×600 is 680×510, under both limits.
    EXPECT_EQ(dialog->frame()->size(), SettingsDialog::dialogSize(QSize(800, 600)));
    EXPECT_EQ(window.focusWidget(), dialog->tabButton(kModelsTab));
    // Three more presses than there are tabs, with a check after each one, so a single step out of
    // the dialog is caught even if a later step would come back in.
    for (int i = 0; i < kSettingsTabCount + 3; ++i) {
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(window.focusWidget()));
    }
    QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !launcher.isSettingsDialogOpen(); }));
    EXPECT_EQ(window.focusWidget(), opener);
}

TEST_F(SettingsDialogTest, SwitchingTabsKeepsWhatWasTyped)
{
    gate.complete();
    platform::spawn(launcher.openSettingsDialog(&window, kGeneralTab), &window, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    SettingsDialog *dialog = launcher.dialog();
    auto *general = qobject_cast<QPlainTextEdit *>(dialog->body(kGeneralTab));
    ASSERT_NE(general, nullptr);
    general->setPlainText(QStringLiteral("typed but not stored"));
    QTest::mouseClick(dialog->tabButton(kModelsTab), Qt::LeftButton);
    EXPECT_EQ(dialog->selectedTab(), kModelsTab);
    EXPECT_FALSE(general->isVisible());
    QTest::mouseClick(dialog->tabButton(kGeneralTab), Qt::LeftButton);
    // The same pointer as before shows that switching hides a body and shows it again. A body
    // built anew would have lost the typed text.
    EXPECT_EQ(qobject_cast<QPlainTextEdit *>(dialog->body(kGeneralTab)), general);
    EXPECT_EQ(general->toPlainText(), QStringLiteral("typed but not stored"));
}

TEST_F(SettingsDialogTest, AWindowClosedUnderTheDialogEndsTheOpening)
{
    gate.complete();
    // Made on the heap so that the test can delete it while the launcher lives on.
    auto *other = new QMainWindow;
    other->resize(800, 600);
    other->show();
    platform::spawn(launcher.showSettingsDialog(other, kDatabaseTab), other, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    delete other;
    // Nothing dismissed the dialog, so the launcher has to notice the end by itself. If it stayed
    // marked as open, later requests would be ignored.
    EXPECT_TRUE(test::waitUntil([&] { return !launcher.isSettingsDialogOpen(); }));
}

// The General tab against real services on a temporary workspace.
class GeneralTabTest : public ::testing::Test {
protected:
    // The preferences and the vectors database are put in place before the services start, and the
    // services run before the tab is built on their context. The tab loads its values
    // asynchronously; a default model that is no longer empty is the sign that the tests may
    // begin.
    void SetUp() override
    {
        home.resolver.setOnline(true);
        home.seedPreferences({});
        home.makeVectorsDatabase();
        services = std::make_unique<startup::AppServices>(home.options());
        test::run(services->start());
        tab = std::make_unique<GeneralSettingsTab>(services->context());
        tab->resize(700, 600);
        tab->show();
        ASSERT_TRUE(test::waitUntil([&] { return !tab->defaultModel().isEmpty(); }));
    }

    platform::KeyValueStore &keyValues() { return services->keyValues(); }
    // Runs the asynchronous read to its end. The result tells a missing row (no value) from a row
    // that holds an empty text, and the instruction tests rely on that difference.
    std::optional<QString> stored(const QString &key) { return test::run(services->preferences().getString(key)); }

    // Destroyed in reverse order: the tab before the services it uses, and the services before the
    // home they were started on.
    test::StartupHome home;
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<GeneralSettingsTab> tab;
};

TEST_F(GeneralTabTest, LoadsTheStoredValues)
{
    EXPECT_EQ(tab->defaultModel(), QStringLiteral("gpt-4o"));
    EXPECT_EQ(tab->batchSizeField()->text(), QStringLiteral("5"));
    EXPECT_EQ(tab->themeControl()->mode(), ThemeMode::system);
    ASSERT_TRUE(test::waitUntil([&] { return !tab->instructionsField()->text().isEmpty(); }));
    // Showing the loaded instructions stores nothing.
    test::processEvents();
    EXPECT_FALSE(stored(QStringLiteral("ai_system_instructions")).has_value());
}

// Before the stored default model is read the drop-down shows no value; a
// screen reader names it by its heading then, and by the model afterwards.
TEST_F(GeneralTabTest, TheDefaultModelDropDownHasANameBeforeTheStoredOneIsRead)
{
    std::binary_semaphore held(0);
    // Occupies the preferences database until the semaphore is released, so the tab built next
    // cannot read its stored model yet. This has to be requested before that tab is made, or its
    // read could get in first.
    auto holding = services->preferences().withDatabase([&held](storage::PreferencesTransaction &) { held.acquire(); });
    GeneralSettingsTab another(services->context());
    auto *chooser = another.findChild<QWidget *>(QStringLiteral("defaultModelSelector"));
    ASSERT_NE(chooser, nullptr);
    // Taken while the database is still held; after the release the name may change at any moment.
    const QString before = test::accessibleName(chooser);
    held.release();
    // The held transaction refers to the local semaphore, so it is run to its end before the test
    // goes on.
    test::run(std::move(holding));
    EXPECT_EQ(before, QStringLiteral("Default AI Model"));
    ASSERT_TRUE(test::waitUntil([&] { return another.defaultModel() == QStringLiteral("gpt-4o"); }));
    EXPECT_EQ(test::accessibleName(chooser), QStringLiteral("gpt-4o"));
}

TEST_F(GeneralTabTest, BatchSizeIsStoredOnlyWhenItIsAPositiveNumber)
{
    const QString key = QString::fromLatin1(storage::kAiBatchSizeKey);
    QLineEdit *field = tab->batchSizeField();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("1"));
    // Read at once, without waiting: the value is stored while the key press is handled. Each key
    // counts, so "1" stores 1 and the "2" typed after it stores 12.
    EXPECT_EQ(keyValues().getInt(key), 1);
    QTest::keyClicks(field, QStringLiteral("2"));
    EXPECT_EQ(keyValues().getInt(key), 12);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // An empty field is not a number, so the last good value, 12, stays. The same holds for the 0
    // typed next, which the field accepts as a digit but which is not positive.
    EXPECT_EQ(keyValues().getInt(key), 12);
    QTest::keyClicks(field, QStringLiteral("0"));
    EXPECT_EQ(keyValues().getInt(key), 12);
    QTest::keyClicks(field, QStringLiteral("x-"));
    EXPECT_EQ(field->text(), QStringLiteral("0")) << "only digits are accepted";
}

TEST_F(GeneralTabTest, PickingDarkStoresTheRowAndThePlatformValue)
{
    ThemeSegmentedControl *control = tab->themeControl();
    int notified = 0;
    QObject::connect(&services->theme(), &ThemeState::changed, [&notified] { ++notified; });
    QTest::mouseClick(control->segment(ThemeMode::dark), Qt::LeftButton);
    // The state announces the change once its platform value is on disk,
    // and once more after the row is written, in either order.
    ASSERT_TRUE(test::waitUntil([&] { return control->mode() == ThemeMode::dark && notified >= 2; }));
    // Dark is kept as 2 in both places, the platform's key-value store and the preferences
    // database, and the two must agree.
    EXPECT_EQ(services->theme().themeMode(), ThemeMode::dark);
    EXPECT_EQ(keyValues().getInt(QStringLiteral("app_theme_mode")), 2);
    EXPECT_EQ(test::run(services->preferences().getThemeModeIndex()), 2);
}

TEST_F(GeneralTabTest, ClearingTheInstructionsStoresAnEmptyText)
{
    // Waits for the loaded instructions, so that the load cannot land on top of the text set next.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->instructionsField()->text().isEmpty(); }));
    tab->instructionsField()->plainTextEdit()->setPlainText(QStringLiteral("Answer briefly."));
    ASSERT_TRUE(test::waitUntil(
        [&] { return stored(QStringLiteral("ai_system_instructions")) == QStringLiteral("Answer briefly."); }));
    tab->instructionsField()->plainTextEdit()->clear();
    // In Qt a null string equals an empty one, so this matches a row with an empty text. A missing
    // row gives no value and does not match, so clearing must store the empty text and not remove
    // the row.
    EXPECT_TRUE(test::waitUntil([&] { return stored(QStringLiteral("ai_system_instructions")) == QString(); }));
}

} // namespace

namespace {

// The base fixture is already a test class, so only the parameter interface is added; the usual
// parameterised base would bring in a second one.
class SettingsDialogOnScreen : public GeneralTabTest, public ::testing::WithParamInterface<ThemeMode> {};

// The dialog at its General tab over the window, as the user sees it.
TEST_P(SettingsDialogOnScreen, GeneralTab)
{
    // The order counts: the mode is set and its state made current before the theme is applied, as
    // applying it is given the application alone. The fonts are loaded before the window is shown.
    test::run(services->theme().setThemeMode(GetParam()));
    setCurrentThemeState(&services->theme());
    applyApplicationTheme(*qApp);
    loadBundledFonts();
    QMainWindow host;
    host.resize(1280, 800);
    host.show();
    AppContext *context = &services->context();
    // The preparation step is left empty, so unlike in the dialog fixture nothing holds the
    // opening. Only the General tab gets a function to build its body.
    SettingsDialogLauncher launcher(
        [context] {
            SettingsTabBodies tabs;
            tabs.create[kGeneralTab] = [context](QWidget *parent) -> QWidget * {
                return new GeneralSettingsTab(*context, parent);
            };
            return tabs;
        },
        {});
    platform::spawn(launcher.openSettingsDialog(&host, kGeneralTab), &host, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return launcher.dialog() != nullptr; }));
    // This is the tab the launcher built inside the dialog, not the fixture's own, so its loading
    // has to be waited for separately.
    auto *general = launcher.dialog()->findChild<GeneralSettingsTab *>();
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !general->instructionsField()->text().isEmpty(); }));
    test::processEvents();
    test::expectScreenReads(&host,
                            QStringLiteral("settings_general_%1").arg(QLatin1String(test::themeName(GetParam()))));
    launcher.dialog()->dismiss();
    // The state belongs to the fixture's services, which end with this test. The global pointer is
    // cleared first and the theme applied again, so the application does not go on with this
    // test's state.
    setCurrentThemeState(nullptr);
    applyApplicationTheme(*qApp);
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsDialogOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
