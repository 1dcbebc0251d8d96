// SPDX-License-Identifier: MIT
#include "../controls/ui_test_support.h"
#include "../main/ui_library_fixture.h"

#include <ui/sidebar/sidebar_state.h>
#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/folder_color_panel.h>
#include <ui/sidebar/folder_colors.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_bottom_bar.h>
#include <ui/sidebar/sidebar_tree_view.h>

#include <storage/preference_keys.h>

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::processEvents;
using test::run;

// One call of onSelect. The group id is set for a collection inside a group, and empty for a
// personal collection and for the group's own row. The defaulted equality lets whole lists of
// calls be compared.
struct Selection {
    QString key;
    bool isGroup;
    std::optional<QString> groupId;
    bool operator==(const Selection &) const = default;
};

// Plays the sidebar's host. The sidebar reports clicks through its callbacks and does not own the
// set of open keys: the fixture changes the set and hands it back through setLibrary, which is
// what makes rows appear or vanish.
class LibrarySidebarTest : public ::testing::Test {
protected:
    LibrarySidebarTest()
    {
        // Short steps keep the width animation from slowing the tests.
        state.setStepInterval(std::chrono::milliseconds(1));
        window.resize(300, 900);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    LibrarySidebar &make(QSet<QString> expanded = {"root", "AAAA1111", "123456"})
    {
        expandedKeys = std::move(expanded);
        LibrarySidebarActions actions;
        actions.onToggleExpanded = [this](const QString &key) {
            toggled.append(key);
            // remove returns false when the key was absent, so one callback serves both ways: an
            // open key is taken out, a closed one is put in.
            if (!expandedKeys.remove(key))
                expandedKeys.insert(key);
            // The pointer is still null while the sidebar's constructor runs. A toggle reported
            // then changes just the set, and the setLibrary call below passes it on.
            if (sidebar)
                sidebar->setLibrary(collections, groups, expandedKeys, selectedKey);
        };
        actions.onSelect = [this](const QString &key, bool isGroup, std::optional<QString> groupId) {
            selected.push_back({key, isGroup, groupId});
        };
        actions.showSettingsDialog = [this] { ++settingsOpened; };
        sidebar = new LibrarySidebar(state, env.preferences, std::move(actions), &window);
        window.layout()->addWidget(sidebar);
        sidebar->setLibrary(collections, groups, expandedKeys, selectedKey);
        window.show();
        // Not fatal, since the ASSERT macros return without a value and this function returns a
        // reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *sidebar;
    }

    QWidget *viewport() const { return sidebar->treeView()->viewport(); }
    // Row rectangles are in the sidebar's coordinates, but the view takes its mouse events on the
    // viewport, so points are mapped first.
    QPoint toViewport(const QRect &sidebarRect) const { return viewport()->mapFrom(sidebar, sidebarRect.center()); }
    void clickRow(const QString &key)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, toViewport(sidebar->rowRect(key)) + QPoint(40, 0));
    }
    void clickArrow(const QString &key)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, toViewport(sidebar->arrowRect(key)));
    }
    void rightClickRow(const QString &key)
    {
        const QPoint pos = toViewport(sidebar->rowRect(key));
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport()->mapToGlobal(pos));
        // The menu event is sent directly and handled before sendEvent returns, so openColorMenu
        // can be read straight afterwards.
        QApplication::sendEvent(viewport(), &event);
    }
    void waitForColours()
    {
        // Stored colours are read asynchronously. Tests that look at colours or pick one wait here
        // first, so that the load cannot land in the middle of their steps.
        ASSERT_TRUE(test::waitUntil([this] { return sidebar->folderColorsLoadedYet(); }));
    }

    test::ui::UiLibraryEnv env;
    SidebarState state;
    // Declared after env and state, so it is destroyed before them, and with it the sidebar that
    // refers to both.
    QWidget window;
    LibrarySidebar *sidebar = nullptr;
    std::vector<zotero::CollectionEntry> collections = test::ui::nestedCollections();
    std::vector<zotero::GroupEntry> groups = test::ui::sampleGroups();
    QSet<QString> expandedKeys;
    QString selectedKey;
    QStringList toggled;
    std::vector<Selection> selected;
    int settingsOpened = 0;
};

TEST_F(LibrarySidebarTest, ClicksReportTheRightActions)
{
    make();
    clickArrow("AAAA1111");
    EXPECT_EQ(toggled, QStringList{"AAAA1111"});
    EXPECT_TRUE(selected.empty()) << "an arrow click does not select";

    // The three sorts of row: a personal collection, a group, and a collection inside that group.
    // The default open keys make all three visible.
    clickRow("EEEE5555");
    clickRow("123456");
    clickRow("HHHH8888");
    EXPECT_EQ(selected, (std::vector<Selection>{{"EEEE5555", false, std::nullopt},
                                                {"123456", true, std::nullopt},
                                                {"HHHH8888", true, QString("123456")}}));

    selected.clear();
    toggled.clear();
    const QRect header = sidebar->headerRect(SidebarRowKind::LibraryHeader);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, toViewport(header) + QPoint(20, 0));
    EXPECT_TRUE(selected.empty() && toggled.isEmpty()) << "the My Library label does nothing";
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      toViewport(sidebar->headerArrowRect(SidebarRowKind::LibraryHeader)));
    // The library header has no collection key of its own and reports "root".
    EXPECT_EQ(toggled, QStringList{"root"});
    // The callback has already passed the new set back, and a hidden row has an empty rectangle.
    EXPECT_TRUE(sidebar->rowRect("EEEE5555").isEmpty()) << "closing My Library hides every personal row";
}

// The tree takes the keyboard: a click gives it the focus on the clicked
// row, Up and Down move the current row (drawn so it shows), Enter selects
// it, Right and Left open and close it.
TEST_F(LibrarySidebarTest, TheTreeTakesTheKeyboard)
{
    // A fixed theme, because the test compares pixels.
    test::ScopedTheme theme(ThemeMode::light);
    make();
    SidebarTreeView *tree = sidebar->treeView();
    EXPECT_NE(tree->focusPolicy(), Qt::NoFocus);
    clickRow("AAAA1111");
    ASSERT_TRUE(tree->hasFocus());
    // The click selected the row as well, so the list is emptied to leave what the keys do.
    selected.clear();
    auto currentKey = [&] { return tree->rowModel().rowAt(tree->currentIndex().row()).key; };
    EXPECT_EQ(currentKey(), "AAAA1111");

    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(currentKey(), "BBBB2222");
    EXPECT_TRUE(selected.empty()) << "moving does not select";
    const QRect current = sidebar->rowRect("BBBB2222");
    // An unmarked row in the same picture serves as the reference, so no colour value is written
    // into the test.
    const QRect plain = sidebar->rowRect("DDDD4444");
    auto currentIsMarked = [&] {
        const QImage image = sidebar->grab().toImage();
        // Both samples lie ten pixels in from the left edge at mid height, so a difference comes
        // from the row's background.
        return image.pixel(current.left() + 10, current.center().y()) !=
               image.pixel(plain.left() + 10, plain.center().y());
    };
    EXPECT_TRUE(currentIsMarked());
    // The mark lies under the row's name: its letters are as dark as a plain
    // row's.
    auto darkestInName = [&](const QRect &row) {
        const QImage image = sidebar->grab().toImage();
        int darkest = 255;
        // Scans the part of the row that holds the name, leaving out the left 50 pixels and the
        // edges. qGray gives 0 for black and 255 for white, so the minimum is the darkest point of
        // the letters.
        for (int x = row.left() + 50; x < row.right() - 10; ++x)
            for (int y = row.top() + 4; y < row.bottom() - 4; ++y)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    // A mark painted over the text would lighten it. Different names have slightly different
    // darkest points, so 8 levels are allowed: with 60 in the plain row, 68 still passes.
    EXPECT_LE(darkestInName(current), darkestInName(plain) + 8);
    // The mark is the focus's: it goes with the focus and comes back with it.
    auto *elsewhere = new QLineEdit(&window);
    // Added below the sidebar, so the row rectangles taken earlier still hold.
    window.layout()->addWidget(elsewhere);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return elsewhere->hasFocus(); }));
    EXPECT_FALSE(currentIsMarked());
    tree->setFocus(Qt::BacktabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return tree->hasFocus(); }));
    EXPECT_EQ(currentKey(), "BBBB2222");
    EXPECT_TRUE(currentIsMarked());

    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(selected, (std::vector<Selection>{{"BBBB2222", false, std::nullopt}}));
    // Right on a closed row reports a toggle, and the callback opens the row before the next
    // check.
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(toggled, QStringList{"BBBB2222"});
    EXPECT_FALSE(sidebar->rowRect("CCCC3333").isEmpty());
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(toggled.size(), 1) << "an open row stays open";
    QTest::keyClick(tree, Qt::Key_Left);
    // Opening and closing send the same report, so the key stands in the list twice.
    EXPECT_EQ(toggled, (QStringList{"BBBB2222", "BBBB2222"}));
    EXPECT_TRUE(sidebar->rowRect("CCCC3333").isEmpty());
    // The library was set anew on both toggles, and the current row has to survive that.
    EXPECT_EQ(currentKey(), "BBBB2222");
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(currentKey(), "AAAA1111");
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->currentIndex().row(), 0) << "the top stops the move";
}

// Whether the group section is open is kept in the sidebar itself. Its arrow hides the group rows
// without a report to the host, unlike the library header's arrow.
TEST_F(LibrarySidebarTest, GroupSectionArrowIsTheSidebarsOwn)
{
    make();
    EXPECT_TRUE(sidebar->groupSectionOpen());
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      toViewport(sidebar->headerArrowRect(SidebarRowKind::GroupHeader)));
    EXPECT_FALSE(sidebar->groupSectionOpen());
    EXPECT_TRUE(toggled.isEmpty());
    EXPECT_TRUE(sidebar->rowRect("123456").isEmpty());
}

TEST_F(LibrarySidebarTest, ANewSidebarOpensMyLibrary)
{
    // With no open keys at all, the new sidebar asks for "root" itself, and the callback adds it
    // to the set.
    make({});
    EXPECT_EQ(toggled, QStringList{"root"});
    EXPECT_FALSE(sidebar->rowRect("AAAA1111").isEmpty());
    // The callback flips the key, so a second request here would close the library again.
    sidebar->setLibrary(collections, groups, expandedKeys, selectedKey);
    EXPECT_EQ(toggled.size(), 1) << "only on creation";
}

TEST_F(LibrarySidebarTest, TreeShowsOnlyAboveWidth100)
{
    make();
    state.toggleSidebar(); // collapsed: exactly 100
    // Applies the new width to the sidebar at once, so the check does not wait for the animation.
    sidebar->applySidebarState();
    EXPECT_FALSE(sidebar->isTreeShown());
    EXPECT_TRUE(sidebar->bottomBar()->isVisible());
    // One pixel above the collapsed width is enough: 100 hides the tree, 101 shows it.
    state.animateSidebarTo(101);
    sidebar->applySidebarState();
    EXPECT_TRUE(sidebar->isTreeShown());
}

// A click where the bar shows an entry lands on its button, and the
// keyboard presses it too.
TEST_F(LibrarySidebarTest, BottomBarOpensSettingsAndToggles)
{
    make();
    SidebarBottomBar *bar = sidebar->bottomBar();
    const auto clickAt = [bar](QPoint at) {
        // The click goes to whichever child lies at that point, so a widget covering the button
        // would be noticed. The point is then mapped into that child's coordinates.
        QWidget *hit = bar->childAt(at);
        ASSERT_NE(hit, nullptr);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(bar, at));
    };
    ASSERT_EQ(bar->childAt(bar->settingsRect().center()), bar->settingsButton());
    clickAt(bar->settingsRect().center());
    EXPECT_EQ(settingsOpened, 1);
    QTest::keyClick(bar->settingsButton(), Qt::Key_Space);
    EXPECT_EQ(settingsOpened, 2);
    ASSERT_EQ(bar->childAt(bar->toggleRect().center()), bar->toggleButton());
    clickAt(bar->toggleRect().center());
    EXPECT_FALSE(state.sidebarExpanded());
    EXPECT_EQ(state.sidebarWidth(), 100);
    QTest::keyClick(bar->toggleButton(), Qt::Key_Space);
    EXPECT_TRUE(state.sidebarExpanded());
}

TEST_F(LibrarySidebarTest, StoredColoursLoadIntoBothMaps)
{
    // Set before the sidebar exists and missing from the stored list, to show that loading merges
    // into the state and does not replace it.
    state.setFolderColor("KEEP", 0xFF000001);
    // Stored before make, because a new sidebar starts loading. "broken" has no colon and is
    // skipped without spoiling the other two, and 4281648985 is 0xFF34C759.
    run(env.preferences.setStringList(storage::prefs::kFolderColors.key(),
                                      {"AAAA1111:4294916912", "123456:4281648985", "broken"}));
    make();
    waitForColours();
    EXPECT_EQ(sidebar->folderColors().value("AAAA1111"), std::optional<QRgb>(0xFFFF3B30));
    EXPECT_EQ(sidebar->folderColors().value("123456"), std::optional<QRgb>(0xFF34C759));
    // The sidebar and the shared state hold separate maps, and loading fills both.
    EXPECT_EQ(state.folderColorOf("AAAA1111").rgba(), 0xFFFF3B30u);
    EXPECT_TRUE(state.folderColors().contains("KEEP")) << "entries the list lacks stay";
}

TEST_F(LibrarySidebarTest, PickingAColourStoresTheWholeMap)
{
    run(env.preferences.setStringList(storage::prefs::kFolderColors.key(), {"EEEE5555:4294916912"}));
    make();
    waitForColours();
    // Goes into the shared state alone, so it reaches the stored list only if saving takes that
    // map in too.
    state.setFolderColor("PAGE", 0xFF5856D6); // picked on the items page meanwhile

    rightClickRow("123456");
    FolderColorMenu *menu = sidebar->openColorMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->panel()->swatches().size(), 42);
    QSignalSpy closed(menu, &FolderColorMenu::closed);
    // The third swatch is 0xFF34C759, which is stored as 4281648985.
    QTest::mouseClick(menu->panel()->swatches().at(2), Qt::LeftButton);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(sidebar->folderColors().value("123456"), std::optional<QRgb>(0xFF34C759)) << "stored under the group id";
    // The order is part of the result: the loaded entry, then the one picked elsewhere, then the
    // new pick at the end.
    const QStringList expected{"EEEE5555:4294916912", "PAGE:4283979478", "123456:4281648985"};
    // The write finishes some time after the click, so the store is read again until it matches.
    EXPECT_TRUE(test::waitUntil(
        [&] { return run(env.preferences.getStringList(storage::prefs::kFolderColors.key())) == expected; }));

    // The same colour again still stores.
    run(env.preferences.setStringList(storage::prefs::kFolderColors.key(), {}));
    rightClickRow("123456");
    // The first menu has closed, so the new one is fetched and the old pointer is not used again.
    menu = sidebar->openColorMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->panel()->swatches().at(2)->isCurrent());
    EXPECT_FALSE(menu->panel()->swatches().at(0)->isCurrent());
    QTest::mouseClick(menu->panel()->swatches().at(2), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil(
        [&] { return run(env.preferences.getStringList(storage::prefs::kFolderColors.key())).size() == 3; }));
}

TEST_F(LibrarySidebarTest, AClickOutsideTheMenuChangesNothing)
{
    make();
    waitForColours();
    rightClickRow("EEEE5555");
    FolderColorMenu *menu = sidebar->openColorMenu();
    ASSERT_NE(menu, nullptr);
    const QRect panel = menu->panel()->geometry();
    // The two points belong to different widgets, so both are mapped to their window before they
    // are compared.
    EXPECT_EQ(menu->mapTo(menu->window(), panel.topLeft()),
              viewport()->mapTo(viewport()->window(), toViewport(sidebar->rowRect("EEEE5555"))))
        << "the panel's corner is at the pointer";
    QSignalSpy closed(menu, &FolderColorMenu::closed);
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      QPoint(panel.left() - 4 < 0 ? panel.right() + 4 : panel.left() - 4, panel.top() + 4));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(sidebar->folderColors().contains("EEEE5555"));
    // Closing without a pick must leave the shared state as untouched as the sidebar's own map.
    EXPECT_TRUE(state.folderColors().isEmpty());
}

TEST(FolderColorPickerTest, ReportsTheChosenColourAndMarksNone)
{
    std::optional<QColor> chosen;
    FolderColorPicker picker([&](QColor c) { chosen = c; });
    ASSERT_EQ(picker.swatches().size(), 3);
    // The picker is given no present colour, so no swatch can be marked as the current one.
    for (ColorSwatch *swatch : picker.swatches())
        EXPECT_FALSE(swatch->isCurrent());
    QTest::mouseClick(picker.swatches().at(1), Qt::LeftButton);
    // Empty if the callback did not run, which has to stop the test before the value is read.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->rgba(), 0xFFFF3B30u);
}

} // namespace
} // namespace folvia::ui
