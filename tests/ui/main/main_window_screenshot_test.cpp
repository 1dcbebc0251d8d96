// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"
#include "ui_library_fixture.h"

#include <ui/main/main_window.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/sidebar/sidebar_tree_view.h>

#include <storage/preference_keys.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::processEvents;
using test::run;

// Shows the main window in a given theme and size and hands it to screenshot() under the case's
// name. Colours, collections, expanded rows and the selection are prepared before the window is
// built; after that the window is exposed, refreshed and hovered. The checks before the picture
// make sure that the selection held and the expected rows are there.
struct ShotCase {
    const char *name;
    int modeIndex; // 1 light, 2 dark
    QSize size;
};

class MainWindowOnScreen : public ::testing::TestWithParam<ShotCase> {};

// The main window with nested collections, groups, folder colours, a
// selection and a hovered row, as the user sees it.
TEST_P(MainWindowOnScreen, NestedLibraryWithColours)
{
    const ShotCase &c = GetParam();
    test::ui::UiLibraryEnv env;
    test::authoring::AuthoringStack authoring(env);
    test::ui::CurrentTheme theme(env.keyValues, c.modeIndex);
    // Each entry joins a key and a colour written as a decimal number: 4294916912 is 0xFFFF3B30.
    run(env.preferences.setStringList(storage::prefs::kFolderColors.key(),
                                      {"AAAA1111:4294916912", "BBBB2222:4281648985", "FFFF6666:4294954240",
                                       "123456:4289696478", "HHHH8888:4280264447"}));
    env.fill(test::ui::nestedCollections(), test::ui::sampleGroups());
    for (const char *key : {"AAAA1111", "BBBB2222", "123456", "HHHH8888"})
        env.state.toggleExpanded(QString::fromLatin1(key));
    // Selecting before the window exists keeps it from choosing the first personal collection
    // itself.
    run(env.state.selectCollection(QStringLiteral("CCCC3333")));

    SidebarState sidebar;
    WriterWindowToggle writer;
    test::ui::RecordingUrlOpener opener;
    MainWindowServices services{env.state, env.preferences, env.settings,        sidebar,
                                writer,    opener,          authoring.services()};
    services.theme = theme.theme.get();
    QMainWindow host;
    host.setWindowTitle(QStringLiteral("Folvia"));
    auto *window = new MainWindow(std::move(services), *host.menuBar(), MainWindowRoutes{});
    host.setCentralWidget(window);
    host.resize(c.size);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    test::settle();
    window->refreshNow();
    LibrarySidebar *bar = window->librarySidebar();
    ASSERT_NE(bar, nullptr);
    // The colours load asynchronously; a picture taken earlier could show the folders untinted.
    ASSERT_TRUE(test::waitUntil([bar] { return bar->folderColorsLoadedYet(); }));
    SidebarTreeView *tree = bar->treeView();
    // rowRect() answers in the sidebar's coordinates, while the move is sent to the tree's
    // viewport, hence the mapping.
    QTest::mouseMove(tree->viewport(), tree->viewport()->mapFrom(bar, bar->rowRect("EEEE5555").center()));
    test::settle();
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>("CCCC3333"));
    EXPECT_FALSE(bar->rowRect("IIII9999").isEmpty());

    test::ui::screenshot(host, QStringLiteral("main_window_%1").arg(QLatin1String(c.name)));
}

// The case name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shots, MainWindowOnScreen,
                         ::testing::Values(ShotCase{"light_default", 1, QSize(1280, 800)},
                                           ShotCase{"dark_default", 2, QSize(1280, 800)},
                                           ShotCase{"light_800x600", 1, QSize(800, 600)},
                                           ShotCase{"dark_800x600", 2, QSize(800, 600)}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace folvia::ui
