// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"
#include "ui_library_fixture.h"

#include <ui/controls/plain_tooltip.h>
#include <ui/controls/themed_button.h>
#include <ui/main/loading_view.h>
#include <ui/main/main_window.h>
#include <ui/main/main_window_menus.h>
#include <ui/main/main_window_state.h>
#include <ui/notifications/notification_overlay.h>
#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/folder_color_panel.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/sidebar/sidebar_tree_view.h>
#include <ui/table/items_table.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <platform/debug_log.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::processEvents;
using test::run;

// Waits until the condition holds or the time is up.
template <typename F> bool waitFor(F condition, int ms = 3000)
{
    // The cast accepts a condition that returns anything convertible to bool, explicit conversions
    // included. Capturing by reference is enough, because the wait ends before this function
    // returns.
    return test::waitUntil([&] { return static_cast<bool>(condition()); }, std::chrono::milliseconds(ms));
}

// Holds what the window works on and records what it asks for: settings tabs, quits, the offline
// screen and opened links. A test prepares env, sidebar and updateNotice first and then calls
// open(), which creates host and window; both pointers are null until then, so entry() needs
// open() too. After a change of state, refreshNow() brings the window up to date without waiting
// for its own refresh.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        // Steps of 1 ms keep the sidebar's animations short, so waiting for their end costs little
        // time.
        sidebar.setStepInterval(std::chrono::milliseconds(1));
        env.settings.featureRequestAddress = QStringLiteral("https://example.test/features");
        env.settings.supportEmailAddress = QStringLiteral("help@example.test");
        env.settings.communityChatAddress = QStringLiteral("https://chat.example.test/invite");
    }

    ~MainWindowTest() override
    {
        // The window refers to the members below, so it has to go before they do, which the body
        // of the destructor ensures. Deleting null is harmless, so a test may delete host itself
        // as long as it resets the pointer.
        delete host;
        processEvents();
    }

    MainWindow &open(QSize size = QSize(1280, 800), bool online = true)
    {
        MainWindowServices services{env.state, env.preferences, env.settings,        sidebar,
                                    writer,    opener,          authoring.services()};
        // The flag is captured by value, because the check may run after open() has returned.
        services.checkInternetConnection = [online]() -> QCoro::Task<bool> { co_return online; };
        MainWindowRoutes routes;
        routes.openSettingsDialog = [this](int tab) { settingsTabs.append(tab); };
        routes.quitApplication = [this] { ++quits; };
        routes.showNoInternetScreen = [this] { ++offline; };
        // The function is copied here, so a test has to set updateNotice before it calls open();
        // otherwise the route stays empty.
        routes.createUpdateNotice = updateNotice;
        host = new QMainWindow;
        window = new MainWindow(std::move(services), *host->menuBar(), std::move(routes));
        host->setCentralWidget(window);
        host->resize(size);
        host->show();
        // Key tests send their events to QApplication::focusWidget(), which is null unless a
        // window of the program is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(host));
        test::settle();
        window->refreshNow();
        return *window;
    }

    // Finds an entry by menu title and text, or returns null. The count goes down only on a
    // matching text, since && stops before nth-- otherwise: nth = 1 passes over the first match
    // and returns the second.
    QAction *entry(const QString &menu, const QString &text, int nth = 0)
    {
        for (QMenu *m : window->menus()) {
            if (m->title() != menu)
                continue;
            for (QAction *a : m->actions()) {
                if (a->text() == text && nth-- == 0)
                    return a;
            }
        }
        return nullptr;
    }

    test::ui::UiLibraryEnv env;
    // Built from env, so it has to stay declared after it: members are created in the order of
    // their declaration.
    test::authoring::AuthoringStack authoring{env};
    SidebarState sidebar;
    WriterWindowToggle writer;
    test::ui::RecordingUrlOpener opener;
    // Another name for the opener's own list, so it has to come after opener.
    QList<QUrl> &links = opener.opened;
    QMainWindow *host = nullptr;
    // Belongs to host once it is the central widget, and is deleted with it.
    MainWindow *window = nullptr;
    // The requested tabs in the order of the requests, so a test can check both number and order.
    QList<int> settingsTabs;
    std::function<QWidget *(QWidget *parent)> updateNotice;
    int quits = 0;
    int offline = 0;
};

TEST_F(MainWindowTest, MenusHoldTheirEntriesInOrder)
{
    env.fill(test::ui::nestedCollections());
    open();
    QStringList titles;
    for (QAction *a : host->menuBar()->actions())
        titles.append(a->text());
    EXPECT_EQ(titles, (QStringList{"Folvia", "View", "Help"}));

    // Separators become "-", so the comparison covers their places among the entries as well.
    auto texts = [](QMenu *m) {
        QStringList out;
        for (QAction *a : m->actions())
            out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(texts(window->menus().at(0)), (QStringList{"About Folvia", "-", "Settings", "-", "Quit Folvia"}));
    EXPECT_EQ(texts(window->menus().at(1)), (QStringList{"Toggle Sidebar", "Writer Window"}));
    EXPECT_EQ(texts(window->menus().at(2)),
              (QStringList{"Features Request", "Email Support", "Join Discord", "-", "About Folvia"}));
    EXPECT_EQ(entry("Folvia", "Settings")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(entry("Folvia", "Quit Folvia")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(entry("Folvia", "About Folvia")->shortcut().isEmpty());

    entry("Folvia", "About Folvia")->trigger();
    entry("Folvia", "Settings")->trigger();
    entry("Help", "About Folvia")->trigger();
    // Both About entries lead to tab 5 and Settings to tab 0, in the order they were triggered.
    EXPECT_EQ(settingsTabs, (QList<int>{5, 0, 5}));
    entry("Help", "Features Request")->trigger();
    entry("Help", "Email Support")->trigger();
    entry("Help", "Join Discord")->trigger();
    // The support address is configured bare; the mailto: scheme is added when the link is made.
    EXPECT_EQ(links, (QList<QUrl>{QUrl("https://example.test/features"), QUrl("mailto:help@example.test"),
                                  QUrl("https://chat.example.test/invite")}));
    entry("View", "Toggle Sidebar")->trigger();
    EXPECT_FALSE(sidebar.sidebarExpanded());
    entry("View", "Writer Window")->trigger();
    EXPECT_TRUE(writer.value());
    entry("Folvia", "Quit Folvia")->trigger();
    EXPECT_EQ(quits, 1);

    // Only the window is deleted. Its host and the menu bar live on, so entries left behind would
    // be seen here, and the destructor can still delete the host.
    delete window;
    EXPECT_TRUE(host->menuBar()->actions().isEmpty()) << "the menus leave the bar with the window";
}

TEST(HelpLinks, OnlyWebAddressesAndPlainMailAddressesOpen)
{
    EXPECT_TRUE(helpWebLink("https://example.test/x"));
    EXPECT_FALSE(helpWebLink("file:///etc/passwd"));
    EXPECT_FALSE(helpWebLink(""));
    EXPECT_EQ(supportMailLink("help@example.test"), std::optional<QUrl>(QUrl("mailto:help@example.test")));
    // A question mark would begin the header fields of a mailto link, so such an address gives no
    // link at all, not a shortened one. The ampersand is refused in the same way.
    EXPECT_FALSE(supportMailLink("help@example.test?bcc=all@example.test"));
    EXPECT_FALSE(supportMailLink("help@example.test&body=x"));
    EXPECT_FALSE(supportMailLink(""));
}

TEST_F(MainWindowTest, ShortcutsToggleTheSidebarAndOpenSettings)
{
    env.fill(test::ui::nestedCollections());
    open();
    ASSERT_TRUE(window->isShowingFrame());
    EXPECT_EQ(sidebar.sidebarWidth(), 250);
    // The keys are sent to whatever holds the focus inside the frame, as the system would do, so
    // the shortcuts have to work from there.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(window->frame()->isAncestorOf(focus) || focus == window->frame());

    QTest::keyClick(focus, Qt::Key_Backslash, Qt::ControlModifier);
    // Collapsing gives 100 and opening again gives 280, not the 250 the sidebar started with. Both
    // widths are read right after the key, so they are set without an animation.
    EXPECT_EQ(sidebar.sidebarWidth(), 100);
    // The focus is asked for anew before each key, because the change of the sidebar may have
    // moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_EQ(sidebar.sidebarWidth(), 280);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsTabs, QList<int>{0});
}

TEST_F(MainWindowTest, AfterTheFirstFrameTheSidebarOpensAndTheFirstPersonalCollectionIsSelected)
{
    env.fill(test::ui::nestedCollections(), test::ui::sampleGroups());
    // Collapses the sidebar before the window exists, so that its being open afterwards is the
    // window's doing.
    sidebar.toggleSidebar();
    open();
    EXPECT_TRUE(sidebar.sidebarExpanded());
    EXPECT_EQ(sidebar.sidebarWidth(), 280);
    ASSERT_TRUE(waitFor([&] { return env.state.selectedKey().has_value(); }));
    // AAAA1111 is a personal collection; the sample groups are filled in as well and must not be
    // chosen.
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>("AAAA1111"));
    EXPECT_FALSE(env.state.selectedIsGroup());
    EXPECT_FALSE(env.state.selectedGroupId());
    // The page shows the selection once its load has ended.
    ItemsTable *page = nullptr;
    // The page is fetched again in each round, since a refresh may have put another widget in its
    // place.
    ASSERT_TRUE(waitFor([&] {
        window->refreshNow();
        page = qobject_cast<ItemsTable *>(window->itemsPage());
        return page && !env.state.isLoadingItems() && page->toolbar()->title() == "Reading list";
    }));
    // The library was filled with collections but no items, so the page ends in its empty view.
    ASSERT_TRUE(waitFor([&] { return page->shownView() == "noItems"; }));
}

TEST_F(MainWindowTest, OutsideNamesAndTextsAreShownAsPlainTextEverywhere)
{
    // Names any editor of a shared group can give; shown as markup, the
    // first would load a local file.
    const QStringList hostile{QStringLiteral("<img src=\"file:///nonexistent/folvia-test.png\">"),
                              QStringLiteral("<b>x</b>"),
                              QStringLiteral("<a href=\"https://example.test\">link</a> &amp; <i>more</i>")};
    env.fill({test::ui::collection("AAAA1111", hostile[0]), test::ui::collection("BBBB2222", hostile[1])},
             {test::ui::group("123456", hostile[2], {test::ui::collection("HHHH8888", hostile[1])})});
    run(env.state.selectCollection("AAAA1111"));
    open();
    NotificationOverlay::install(host, env.notifications);
    // The long display time of one minute keeps the notification on screen until its labels are
    // checked below.
    env.notifications.show(hostile[2], storage::NotificationType::error, std::chrono::minutes(1), hostile[1]);
    processEvents();
    processEvents();
    window->refreshNow();

    // Sidebar tooltips: Qt takes a tooltip that looks like markup as rich
    // text, so what it would render must be the name itself.
    const SidebarRowModel &model = window->librarySidebar()->treeView()->rowModel();
    int tooltips = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString name = index.data(Qt::DisplayRole).toString();
        if (!hostile.contains(name))
            continue;
        ++tooltips;
        const QString tip = index.data(Qt::ToolTipRole).toString();
        QTextDocument rendered;
        if (Qt::mightBeRichText(tip))
            rendered.setHtml(tip);
        else
            rendered.setPlainText(tip);
        // The name has to survive the rendering whole: an unescaped "<b>x</b>" would come out as
        // "x" and fail here.
        EXPECT_EQ(rendered.toPlainText(), name) << tip.toStdString();
    }
    // Two personal collections and the group make 3 rows. Without this count the loop could pass
    // without having met one of the names.
    EXPECT_GE(tooltips, 3);

    // The items page's title is the collection's name, shown plain, and its
    // tooltip renders as the name itself.
    auto *page = qobject_cast<ItemsTable *>(window->itemsPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->toolbar()->title() == hostile[0]; }));
    auto *title = page->toolbar()->findChild<QLabel *>(QStringLiteral("toolbarTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    QTextDocument titleTip;
    // The tooltip is read as HTML here, so the name has to be escaped in it to come out unchanged.
    titleTip.setHtml(title->toolTip());
    EXPECT_EQ(titleTip.toPlainText(), hostile[0]);

    // Every label showing one of them whole (the notification) shows it as
    // plain text.
    int labels = 0;
    for (QLabel *label : host->findChildren<QLabel *>()) {
        for (const QString &text : hostile) {
            // Part of a label's text is enough, so a label that puts other words around a name is
            // checked too.
            if (!label->text().contains(text))
                continue;
            ++labels;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // Guards against a loop that found no label and so checked nothing.
    EXPECT_GE(labels, 1);
    EXPECT_EQ(host->windowTitle().contains(u'<'), false);
}

// The update notice sits 16 from the left and 32 from the bottom of the
// items area, also when the update check answers long after the window was
// laid out, and follows the window's resizes.
TEST_F(MainWindowTest, TheUpdateNoticeKeepsItsCornerAfterALateAnswer)
{
    // Filled by the function below while open() runs. As a QPointer it turns null if the window
    // drops the notice, so the assertion after open() shows that it was created and kept.
    QPointer<QWidget> notice;
    updateNotice = [&](QWidget *parent) {
        notice = new QWidget(parent);
        // Hidden at first, like a notice whose check has not answered yet, so the first layout is
        // done without it.
        notice->hide();
        return notice.data();
    };
    env.fill(test::ui::nestedCollections(), test::ui::sampleGroups());
    open(QSize(760, 560));
    ASSERT_TRUE(notice);
    QWidget *area = notice->parentWidget();
    ASSERT_EQ(area->objectName(), QStringLiteral("itemsArea"));
    test::settle();

    // The check answers: the chip shows at its own size.
    notice->setFixedSize(150, 34);
    notice->show();
    notice->updateGeometry();
    processEvents();
    // The height of the area is read at each call, so the same function serves after the resize.
    // In an area 500 high the top is 500 - 32 - 34 = 434, which leaves 32 below the chip.
    auto expected = [&] { return QRect(16, area->height() - 32 - 34, 150, 34); };
    EXPECT_EQ(notice->geometry(), expected());
    host->resize(820, 500);
    processEvents();
    ASSERT_TRUE(waitFor([&] { return notice->geometry() == expected(); }));
    // A wider chip (a longer status) keeps its bottom-left corner.
    notice->setFixedSize(210, 34);
    processEvents();
    // Only the width has changed, from 150 to 210; left edge and top stay, so the chip grows to
    // the right.
    EXPECT_EQ(notice->geometry(), QRect(16, area->height() - 32 - 34, 210, 34));
}

// An override in a name ends with the name: the title shows it as one
// isolated run, so the text around it keeps its direction.
TEST_F(MainWindowTest, BidirectionalControlsInANameEndWithIt)
{
    // U+202E turns the direction of what follows, so this name would be displayed as "exe.jpg".
    const QString name = QStringLiteral("\u202Egpj.exe");
    env.fill({test::ui::collection("AAAA1111", name)}, {});
    run(env.state.selectCollection("AAAA1111"));
    open();
    auto *page = qobject_cast<ItemsTable *>(window->itemsPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->toolbar()->title() == name; }));
    auto *title = page->toolbar()->findChild<QLabel *>(QStringLiteral("toolbarTitle"));
    ASSERT_NE(title, nullptr);
    // U+2068 opens an isolated run and U+2069 closes it. The marks are in the label's text only;
    // title() still returns the bare name.
    EXPECT_EQ(title->text(), QChar(0x2068) + name + QChar(0x2069));
}

TEST_F(MainWindowTest, AnExistingSelectionIsKept)
{
    env.fill(test::ui::nestedCollections());
    run(env.state.selectCollection("EEEE5555"));
    open();
    // Gives an automatic selection the time to happen, so that the unchanged key really shows that
    // there was none.
    test::settle();
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>("EEEE5555"));
}

TEST_F(MainWindowTest, OfflineAtStartGivesWayToTheNoInternetScreen)
{
    env.fill(test::ui::nestedCollections());
    open(QSize(1280, 800), false);
    // The check answers false once, and the route has to be called exactly once for it.
    EXPECT_EQ(offline, 1);
}

TEST_F(MainWindowTest, CollapsedSidebarOpensOnHoverAndHidesAfterLeaving)
{
    env.fill(test::ui::nestedCollections());
    open();
    sidebar.toggleSidebar();
    window->refreshNow();
    ASSERT_TRUE(window->sidebarArea()->isVisible());
    EXPECT_EQ(window->sidebarArea()->width(), 100);
    EXPECT_FALSE(window->resizeStrip()->isVisible()) << "no resize strip while collapsed";
    // A QPointer, so the test can tell later whether the sidebar widget was deleted or just
    // hidden.
    QPointer<LibrarySidebar> first = window->librarySidebar();
    EXPECT_FALSE(first->isTreeShown());

    // The event is sent to the sidebar directly, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(first, &enter);
    ASSERT_TRUE(waitFor([&] { return !sidebar.isAnimating(); }));
    window->refreshNow();
    EXPECT_EQ(sidebar.sidebarWidth(), 280);
    EXPECT_EQ(window->sidebarArea()->width(), 280);
    // The same widget that was collapsed now shows its tree: hovering widens the sidebar without
    // creating another one.
    EXPECT_TRUE(first->isTreeShown());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(first, &leave);
    ASSERT_TRUE(waitFor([&] { return !sidebar.isAnimating(); }));
    window->refreshNow();
    // Leaving takes the width below the 100 of the collapsed state, and at that point the whole
    // area disappears.
    EXPECT_LT(sidebar.sidebarWidth(), 100);
    EXPECT_FALSE(window->sidebarArea()->isVisible());
    EXPECT_TRUE(first.isNull()) << "a hidden sidebar is let go";

    // After hiding, the toggle has to bring the area back with a newly made sidebar, since the old
    // one is gone.
    sidebar.toggleSidebar();
    window->refreshNow();
    EXPECT_TRUE(window->sidebarArea()->isVisible());
    EXPECT_NE(window->librarySidebar(), nullptr);
}

TEST_F(MainWindowTest, DraggingTheStripTargetsWithin100And400)
{
    env.fill(test::ui::nestedCollections());
    open();
    QWidget *strip = window->resizeStrip();
    ASSERT_TRUE(strip->isVisible());
    // The strip is 10 wide and begins 5 before the edge: with a sidebar of 250 it covers 245 to
    // 254, half of it on either side.
    EXPECT_EQ(strip->x(), window->sidebarArea()->width() - 5) << "the strip straddles the sidebar's edge";
    EXPECT_EQ(strip->width(), 10);
    EXPECT_EQ(strip->cursor().shape(), Qt::SplitHCursor);

    const QPoint start(5, 100);
    QTest::mousePress(strip, Qt::LeftButton, {}, start);
    QTest::mouseMove(strip, start + QPoint(400, 0));
    // 250 and 400 more would be 650, so the target is held at 400. It is read at once, while the
    // width itself still has to be animated towards it.
    EXPECT_EQ(sidebar.animationTarget(), 400);
    ASSERT_TRUE(waitFor([&] { return !sidebar.isAnimating(); }));
    EXPECT_EQ(sidebar.sidebarWidth(), 400);
    QTest::mouseMove(strip, start - QPoint(600, 0));
    // The move far to the left is held at the lower limit in the same way, instead of giving a
    // negative width.
    EXPECT_EQ(sidebar.animationTarget(), 100);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, start - QPoint(600, 0));
    ASSERT_TRUE(waitFor([&] { return !sidebar.isAnimating(); }));
    EXPECT_EQ(sidebar.sidebarWidth(), 100);
}

TEST_F(MainWindowTest, SidebarIsRecreatedOnlyWhenTheCountsChange)
{
    env.fill(test::ui::nestedCollections(), test::ui::sampleGroups());
    open();
    // Comparing addresses would not be enough to prove a new sidebar, because a new widget may get
    // the memory of the old one. The QPointer turns null when the old one is deleted.
    QPointer<LibrarySidebar> first = window->librarySidebar();
    ASSERT_FALSE(first.isNull());
    auto renamed = test::ui::nestedCollections();
    // A new name leaves the number of collections as it was, so the same widget has to stay.
    renamed[0].name = QStringLiteral("Renamed");
    env.state.setCollections(renamed);
    window->refreshNow();
    EXPECT_EQ(window->librarySidebar(), first.data());

    // One collection fewer changes the count, and now the sidebar is replaced.
    renamed.pop_back();
    env.state.setCollections(renamed);
    window->refreshNow();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(window->librarySidebar(), nullptr);
}

TEST_F(MainWindowTest, SidebarSelectionRunsAfterTheClickAndNotAfterClosing)
{
    env.fill(test::ui::nestedCollections());
    run(env.state.selectCollection("AAAA1111"));
    open();
    LibrarySidebar *bar = window->librarySidebar();
    SidebarTreeView *tree = bar->treeView();
    // The row's rectangle is in the sidebar's coordinates and has to be mapped to the viewport
    // that receives the click.
    const QPoint pos = tree->viewport()->mapFrom(bar, bar->rowRect("EEEE5555").center()) + QPoint(40, 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pos);
    // The click returns with the old selection in place; the new one follows from the event loop,
    // which the wait below runs.
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>("AAAA1111")) << "not within the click";
    ASSERT_TRUE(waitFor([&] { return env.state.selectedKey() == std::optional<QString>("EEEE5555"); }));

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->viewport()->mapFrom(bar, bar->rowRect("DDDD4444").center()) + QPoint(40, 0));
    // The second click has queued a selection of DDDD4444. The window is deleted before the event
    // loop runs again, so that selection must be dropped with it.
    delete host;
    // Without this the fixture's destructor would delete the host a second time.
    host = nullptr;
    // Runs the event loop, so a selection that had outlived the window would show up in the check
    // below.
    test::settle();
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>("EEEE5555"));
}

TEST_F(MainWindowTest, LoadingViewOffersARetryOnlyAfterAQuietPeriod)
{
    open();
    // Neither collections nor credentials were given, so the window stays on its loading view.
    ASSERT_FALSE(window->isShowingFrame());
    LoadingView *loading = window->loadingView();
    loading->setQuietPeriod(std::chrono::milliseconds(1));
    loading->restartQuietPeriod();
    ASSERT_TRUE(waitFor([&] { return loading->isRetryShown(); }));
    EXPECT_LT(loading->quietPeriodLeft().count(), 0) << "the quiet period is over";
    // A rebuild hides the button and starts the wait again.
    loading->setQuietPeriod(std::chrono::minutes(10));
    env.state.notifyChanged();
    window->refreshNow();
    EXPECT_FALSE(loading->isRetryShown());
    EXPECT_GT(loading->quietPeriodLeft().count(), 0);
    // A shorter period is enough here without a restart: the wait already running has to take it
    // over.
    loading->setQuietPeriod(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return loading->isRetryShown(); }));

    // The menus and the settings keys work while the library is not loaded.
    entry("Folvia", "Settings")->trigger();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsTabs, (QList<int>{0, 0}));

    // The capture begins just before the press, so messages of earlier loads are not counted.
    platform::DebugLogCapture log;
    QTest::mouseClick(loading->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Message: Missing credentials")); }))
        << "the retry loads again (here: without credentials)";
    // Leaves time for a second load to report, so the count of 1 shows that one press starts one
    // load.
    test::settle();
    EXPECT_EQ(log.count(QStringLiteral("Message: Missing credentials")), 1);
    EXPECT_FALSE(env.state.isInitializing());
    EXPECT_FALSE(window->isShowingFrame());
}

TEST_F(MainWindowTest, ALoadedLibraryWithoutCollectionsShowsTheFrame)
{
    // With credentials the load can succeed, but the server has no collections. The frame has to
    // appear all the same, since it depends on the load and not on the number of rows.
    env.storeCredentials();
    open();
    ASSERT_TRUE(waitFor([&] { return env.state.isInitialized(); }));
    EXPECT_TRUE(waitFor([&] { return window->isShowingFrame(); }));
    ASSERT_NE(window->librarySidebar(), nullptr);
}

TEST_F(MainWindowTest, LibraryFromTheServerSelectsItsFirstPersonalCollection)
{
    const QString first = env.server.addCollection(test::FakeZoteroServer::kPersonal, "Alpha");
    // Beta is placed below Alpha, so Alpha stays the one top level collection of the personal
    // library and is the first to be selected.
    env.server.addCollection(test::FakeZoteroServer::kPersonal, "Beta", first);
    env.server.addGroup("777", "Team");
    env.storeCredentials();
    env.state.start();
    open();
    // The selection comes after a load from the test server, so it gets 5 seconds instead of the
    // usual 3.
    ASSERT_TRUE(waitFor([&] { return env.state.selectedKey().has_value(); }, 5000));
    EXPECT_EQ(env.state.selectedKey(), std::optional<QString>(first));
    EXPECT_FALSE(env.state.selectedIsGroup());
    window->refreshNow();
    EXPECT_TRUE(window->isShowingFrame());
    EXPECT_FALSE(window->librarySidebar()->rowRect("777").isEmpty());
}

// The number of pixels of the image within a few steps of the colour.
int pixelsNear(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each channel may differ by at most 11, and alpha is ignored. For 0xFFFF3B30 that
            // means red from 244, green 48 to 70 and blue 37 to 59, so edge pixels blended with
            // the background mostly do not count.
            if (std::abs(qRed(p) - qRed(colour)) < 12 && std::abs(qGreen(p) - qGreen(colour)) < 12 &&
                std::abs(qBlue(p) - qBlue(colour)) < 12)
                ++count;
        }
    }
    return count;
}

// A colour picked from the toolbar's folder icon tints that icon and the
// collection's folder in the sidebar at once.
TEST_F(MainWindowTest, AFolderColourPickedOnTheToolbarShowsInTheToolbarAndTheSidebar)
{
    env.fill(test::ui::nestedCollections());
    open();
    ItemsTable *page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        window->refreshNow();
        page = qobject_cast<ItemsTable *>(window->itemsPage());
        return page && env.state.selectedKey() == std::optional<QString>("AAAA1111") &&
               page->toolbar()->title() == "Reading list" && window->librarySidebar() &&
               window->librarySidebar()->folderColorsLoadedYet();
    }));
    constexpr QRgb kRed = 0xFFFF3B30;
    QWidget *icon = page->toolbar()->findChild<QWidget *>(QStringLiteral("toolbarFolderIcon"));
    ASSERT_NE(icon, nullptr);
    LibrarySidebar *side = window->librarySidebar();
    // Takes a new picture at each call, so the waits below see the row as it is painted at that
    // moment.
    auto sidebarRow = [&] { return side->grab(side->rowRect(QStringLiteral("AAAA1111"))).toImage(); };
    // The colour has to be absent from both places before the choice, or finding it afterwards
    // would prove nothing.
    ASSERT_EQ(pixelsNear(icon->grab().toImage(), kRed), 0);
    ASSERT_EQ(pixelsNear(sidebarRow(), kRed), 0);

    QTest::mouseClick(icon, Qt::RightButton, {}, icon->rect().center());
    FolderColorMenu *menu = host->findChild<FolderColorMenu *>();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->panel()->swatches().at(1), Qt::LeftButton);
    // The stored colour is waited for first; if this fails, the choice went wrong and not the
    // painting.
    ASSERT_TRUE(waitFor([&] { return sidebar.folderColorOf(QStringLiteral("AAAA1111")).rgba() == kRed; }));
    // More than 20 pixels are asked for, so that a few stray ones do not pass for a tinted folder.
    EXPECT_TRUE(waitFor([&] { return pixelsNear(icon->grab().toImage(), kRed) > 20; }));
    EXPECT_TRUE(waitFor([&] { return pixelsNear(sidebarRow(), kRed) > 20; }));
}

// At 800×600 and 1280×800, with the search bar closed, open and closed
// again, every toolbar button lies inside the window; a button that gave up
// its label keeps it as its tooltip and accessible name, and closing the
// search gives the labels back.
TEST_F(MainWindowTest, TheToolbarFitsTheWindowWithAndWithoutTheSearchBar)
{
    struct Case {
        QSize size;
        // Whether this width has room for the labels of the five buttons while the search bar is
        // closed.
        bool labelledWhenClosed;
    };
    for (const Case &c : {Case{{800, 600}, false}, Case{{1280, 800}, true}}) {
        SCOPED_TRACE(c.size.width());
        env.fill(test::ui::nestedCollections());
        open(c.size);
        ItemsTable *page = nullptr;
        ASSERT_TRUE(waitFor([&] {
            window->refreshNow();
            page = qobject_cast<ItemsTable *>(window->itemsPage());
            return page && page->toolbar()->title() == "Reading list";
        }));
        TableToolbar *toolbar = page->toolbar();
        TableSearchBar *search = toolbar->searchBar();
        const QList<ToolbarButton *> buttons = toolbar->findChildren<ToolbarButton *>();
        ASSERT_EQ(buttons.size(), 5);
        // Counts anew at each call, because the buttons change between compact and labelled as the
        // bar opens and closes.
        auto compactCount = [&] {
            return std::count_if(buttons.begin(), buttons.end(), [](ToolbarButton *b) { return b->isCompact(); });
        };
        auto checkFits = [&](const char *when) {
            SCOPED_TRACE(when);
            processEvents(std::chrono::milliseconds(10));
            // Contents that need more room than there is would push the window wider, and the
            // buttons would then fit for the wrong reason.
            EXPECT_EQ(host->width(), c.size.width());
            const QRect inside = host->rect();
            QWidget *title = toolbar->findChild<QWidget *>(QStringLiteral("toolbarTitle"));
            // The right edge of the title may touch the left edge of the search bar but not pass
            // it, measured in the host's coordinates.
            EXPECT_LE(title->mapTo(host, QPoint(title->width(), 0)).x(), search->mapTo(host, QPoint(0, 0)).x());
            for (ToolbarButton *b : buttons) {
                const QRect where(b->mapTo(host, QPoint(0, 0)), b->size());
                EXPECT_TRUE(b->isVisible() && inside.contains(where)) << b->text().toStdString();
                EXPECT_EQ(b->accessibleName(), b->text());
                if (b->isCompact())
                    EXPECT_EQ(toolTipPlainText(b->toolTip()), b->text());
                else
                    EXPECT_GE(b->width(), b->labelledWidth());
            }
            const QRect bar(search->mapTo(host, QPoint(0, 0)), search->size());
            EXPECT_TRUE(inside.contains(bar));
        };
        checkFits("closed");
        const auto closedCompact = compactCount();
        // No button is compact at 1280, and at least one is at 800.
        EXPECT_EQ(closedCompact == 0, c.labelledWhenClosed);

        QTest::mouseClick(search->findChild<QWidget *>(QStringLiteral("searchIcon")), Qt::LeftButton);
        // The focus is part of the condition, because the next step closes the bar by taking the
        // focus away from its field.
        ASSERT_TRUE(
            waitFor([&] { return search->isExpanded() && !search->isResizing() && search->field()->hasFocus(); }));
        checkFits("open");
        // The open bar takes room from the buttons, so none may win a label back while it is open.
        EXPECT_GE(compactCount(), closedCompact);

        page->mainView()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitFor([&] { return !search->isExpanded() && !search->isResizing(); }));
        checkFits("closed again");
        // The count has to return to its earlier value, so buttons do not stay compact after the
        // bar has closed.
        EXPECT_EQ(compactCount(), closedCompact);

        // Each size gets its own host. The pointer is reset so that the destructor finds null
        // after the last round.
        delete host;
        host = nullptr;
        processEvents();
    }
}

} // namespace
} // namespace folvia::ui
