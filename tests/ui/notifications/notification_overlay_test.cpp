// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <support/service_doubles.h>

#include <storage/error_log.h>
#include <storage/notification_manager.h>
#include <ui/controls/icon_button.h>
#include <ui/notifications/notification_card.h>
#include <ui/notifications/notification_overlay.h>
#include <ui/overlay/overlay_host.h>

#include <QEnterEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia::ui;
using folvia::storage::NotificationManager;
using folvia::storage::NotificationType;
using namespace std::chrono_literals;

namespace {

using folvia::test::RecordingErrorLog;

// Shows notifications through a real NotificationManager and checks what a NotificationOverlay
// makes of them: which cards there are, where they sit, how they hold focus and when their timers
// run. SetUp installs the overlay on a shown window. A test then calls manager.show, lets settle()
// bring the cards up, and reads overlay->cards() from top to bottom. Cards looked at before
// settle() would not be there yet. The recording log shared by the managers counts what was
// reported, apart from what is still on screen.
class NotificationOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wholly on the screen, so the visible area is the whole window.
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window owns the overlay as its child, so the fixture keeps a plain pointer and never
        // deletes it.
        overlay = NotificationOverlay::install(&window, manager);
    }

    // The manager adds after the current event and the overlay lays out once
    // per turn after that.
    void settle()
    {
        folvia::test::processEvents();
        folvia::test::processEvents();
    }

    // Texts in the order of cards(), which is the order from top to bottom.
    QStringList shownMessages() const
    {
        QStringList out;
        for (NotificationCard *card : overlay->cards())
            out.append(card->messageText());
        return out;
    }

    // Declaration order matters: members go in reverse, so the window takes its overlay down
    // first, then the manager goes, and the log that the manager refers to goes last.
    RecordingErrorLog log;
    NotificationManager manager{log};
    QWidget window;
    NotificationOverlay *overlay = nullptr;
};

TEST_F(NotificationOverlayTest, AtMostFiveCardsOldestOnTopNewestInTheCorner)
{
    // The texts must differ, because a repeated text raises the count of its card instead of
    // adding one. Six distinct messages push out the first.
    for (int i = 1; i <= 6; ++i)
        manager.show(QStringLiteral("message %1").arg(i), NotificationType::info);
    settle();
    EXPECT_EQ(shownMessages(),
              (QStringList{QStringLiteral("message 2"), QStringLiteral("message 3"), QStringLiteral("message 4"),
                           QStringLiteral("message 5"), QStringLiteral("message 6")}));
    const QList<NotificationCard *> cards = overlay->cards();
    // Strictly greater, as QRect::bottom() is the last row inside a card: neighbours may neither
    // overlap nor share a row.
    for (qsizetype i = 1; i < cards.size(); ++i)
        EXPECT_GT(cards[i]->geometry().top(), cards[i - 1]->geometry().bottom());
    const QRect column(overlay->mapTo(&window, QPoint(0, 0)), overlay->size());
    // QRect::right() is left + width - 1, so a margin of 16 in a window 700 wide gives 683; the
    // bottom edge is likewise 483 of 500.
    EXPECT_EQ(column.right(), 700 - 16 - 1);
    EXPECT_EQ(column.bottom(), 500 - 16 - 1);
    // The newest card ends exactly where the column ends; no spacing is left below it.
    EXPECT_EQ(cards.last()->mapTo(&window, cards.last()->rect().bottomRight()).y(), 500 - 16 - 1);
    EXPECT_EQ(cards.first()->width(), 500);
    EXPECT_EQ(cards.first()->geometry().top(), NotificationOverlay::kCardSpacing);
    // Counts the child widgets, not the list: the card that was pushed out must be gone and not
    // just hidden.
    EXPECT_LE(overlay->findChildren<NotificationCard *>().size(), 5);

    // A window reaching past the screen's right and bottom edges keeps the
    // column in the corner of its part on screen.
    const QRect screen = window.screen()->availableGeometry();
    // With a size of 700 x 500, these offsets leave about 100 pixels of the window beyond each of
    // the two screen edges.
    window.move(screen.right() - 600, screen.bottom() - 400);
    // The window system may carry out the move later, so the new place is waited for.
    ASSERT_TRUE(folvia::test::waitUntil([&] {
        return overlay->mapToGlobal(overlay->rect().bottomRight()) == screen.bottomRight() - QPoint(16, 16);
    })) << overlay->mapToGlobal(overlay->rect().bottomRight()).x()
        << "," << screen.right();
}

TEST_F(NotificationOverlayTest, CountAndErrorCodeLines)
{
    manager.show(QStringLiteral("Sync failed"), NotificationType::error, 5s, QStringLiteral("300"));
    manager.show(QStringLiteral("Saved"), NotificationType::success);
    settle();
    ASSERT_EQ(overlay->cards().size(), 2);
    NotificationCard *error = overlay->cards()[0];
    NotificationCard *saved = overlay->cards()[1];
    EXPECT_TRUE(error->showsErrorCode());
    EXPECT_EQ(error->errorCodeText(), QStringLiteral("Error: 300"));
    EXPECT_FALSE(saved->showsErrorCode());
    EXPECT_FALSE(error->showsCount());

    // The same text but for case and spacing, so it is merged into the first card. The newest
    // wording is shown, while the code stays 300 and 999 is dropped.
    manager.show(QStringLiteral("  SYNC   failed "), NotificationType::error, 5s, QStringLiteral("999"));
    settle();
    ASSERT_EQ(overlay->cards().size(), 2);
    EXPECT_EQ(overlay->cards()[0], error); // the same card, updated in place
    EXPECT_TRUE(error->showsCount());
    EXPECT_EQ(error->countText(), QStringLiteral("2"));
    EXPECT_EQ(error->messageText(), QStringLiteral("  SYNC   failed "));
    EXPECT_EQ(error->errorCodeText(), QStringLiteral("Error: 300"));
    // Three calls, two log entries: both errors are logged, the merged one too, and the success is
    // not.
    EXPECT_EQ(log.messages.size(), 2);
}

TEST_F(NotificationOverlayTest, LongMessagesScrollWithinSixtyPixels)
{
    // 32 characters 30 times make 960, far more than fits in the height limit at the card's width.
    manager.show(QStringLiteral("A long failure text that wraps. ").repeated(30), NotificationType::warning);
    settle();
    ASSERT_EQ(overlay->cards().size(), 1);
    QScrollArea *area = overlay->cards()[0]->messageArea();
    EXPECT_EQ(area->height(), NotificationCard::kMessageMaxHeight);
    // A maximum above zero means part of the text is out of view and can be scrolled to.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

// A message taller than its box is read by keys: Tab reaches it (and holds
// the card, as the pointer does), the keys scroll what is painted, the mark
// shows where the focus is; Tab goes on to the close cross.
TEST_F(NotificationOverlayTest, ALongMessageScrollsByKeys)
{
    // Set before the cards are made and kept to the end, so the palette colour read below belongs
    // to the theme they are painted in.
    folvia::test::ScopedTheme theme(folvia::ui::ThemeMode::dark);
    // Gives Tab a known starting point, and later a place outside the card for the focus to go to.
    auto *before = new QLineEdit(&window);
    before->setGeometry(10, 10, 120, 24);
    before->show();
    QStringList lines;
    // Explicit line breaks make the text overflow whatever the font's width.
    for (int i = 1; i <= 30; ++i)
        lines.append(QStringLiteral("Line %1 of a long failure text.").arg(i));
    manager.show(lines.join(u'\n'), NotificationType::warning, 60s);
    manager.show(QStringLiteral("Short"), NotificationType::info, 60s);
    settle();
    ASSERT_EQ(overlay->cards().size(), 2);
    NotificationCard *card = overlay->cards()[0];
    QScrollArea *area = card->messageArea();
    QScrollBar *bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The short message is no stop.
    EXPECT_EQ(overlay->cards()[1]->messageArea()->focusPolicy(), Qt::NoFocus);

    // Widgets get keyboard focus only in the active window.
    QApplication::setActiveWindow(&window);
    before->setFocus(Qt::MouseFocusReason);
    // Bounded, so a broken tab order fails at the assertion below instead of looping forever.
    for (int i = 0; i < 5 && !area->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(area->hasFocus());
    EXPECT_EQ(folvia::test::accessibleName(area), QStringLiteral("Notification message"));
    // Held while the focus is in it, however long the user reads.
    EXPECT_EQ(card->notification()->removalTimer(), nullptr);

    // The mark: the focus colour just outside the message's box.
    const QColor focusBorder = currentPalette().color(u"focusBorder", Qt::blue);
    const QRect box = area->geometry();
    // Three pixels left of the box at half its height, where only the mark changes the colour.
    // Each call grabs the card anew, so the same spot can be compared with and without focus.
    const auto markAt = [&] { return card->grab().toImage().pixelColor(box.left() - 3, box.center().y()); };
    EXPECT_LT(folvia::test::colourDistance(markAt(), focusBorder), 60) << markAt().name().toStdString();

    // Kept to show that the painted text moves along with the scroll bar's value, and that it
    // returns to the same picture.
    const QImage top = area->viewport()->grab().toImage();
    QTest::keyClick(area, Qt::Key_Down);
    const int step = bar->value();
    EXPECT_GT(step, 0);
    QTest::keyClick(area, Qt::Key_PageDown);
    // A page must go at least half a viewport beyond the single step already made.
    EXPECT_GE(bar->value(), step + area->viewport()->height() / 2);
    EXPECT_NE(area->viewport()->grab().toImage(), top);
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i)
        QTest::keyClick(area, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The last line is in view: the label's bottom is at the viewport's.
    EXPECT_EQ(area->widget()->mapTo(area->viewport(), QPoint(0, area->widget()->height())).y(),
              area->viewport()->height());
    QTest::keyClick(area, Qt::Key_Up);
    EXPECT_LT(bar->value(), bar->maximum());
    for (int i = 0; i < 20 && bar->value() > 0; ++i)
        QTest::keyClick(area, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(area->viewport()->grab().toImage(), top);

    QTest::keyClick(area, Qt::Key_Tab);
    EXPECT_TRUE(card->closeButton()->hasFocus());
    // The close button is part of the card too, so moving the focus there must not start the
    // timer.
    EXPECT_EQ(card->notification()->removalTimer(), nullptr);
    EXPECT_GT(folvia::test::colourDistance(markAt(), focusBorder), 60) << markAt().name().toStdString();
    // Focus gone from the card, its time runs again.
    before->setFocus(Qt::MouseFocusReason);
    EXPECT_NE(card->notification()->removalTimer(), nullptr);
}

TEST_F(NotificationOverlayTest, CloseRemovesAtOnce)
{
    // It must not expire on its own before the click, however slow the machine.
    manager.show(QStringLiteral("Closable"), NotificationType::info, std::chrono::minutes(1));
    settle();
    ASSERT_EQ(overlay->cards().size(), 1);
    NotificationCard *card = overlay->cards()[0];
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    // Checked before settle(): the manager drops the notification and the card hides within the
    // click itself. The overlay's list catches up only in the next turns, so the card pointer is
    // still used here.
    EXPECT_TRUE(manager.notifications().isEmpty());
    EXPECT_FALSE(card->isVisible());
    settle();
    EXPECT_TRUE(overlay->cards().isEmpty());
    // With no cards left the overlay hides as a whole.
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(NotificationOverlayTest, HoverPausesAndLeavingRestartsTheTimer)
{
    // The duration outlasts any slow layout; expiry itself is covered below,
    // so this test looks at the timer, never at the clock.
    manager.show(QStringLiteral("Hover me"), NotificationType::info, 60s);
    settle();
    ASSERT_EQ(overlay->cards().size(), 1);
    NotificationCard *card = overlay->cards()[0];
    const auto notification = card->notification();
    ASSERT_NE(notification->removalTimer(), nullptr);
    // Events are sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_EQ(notification->removalTimer(), nullptr);
    settle();
    EXPECT_EQ(manager.notifications().size(), 1);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(card, &leave);
    // Fetched again, since entering the card took the earlier timer away.
    const QTimer *restarted = notification->removalTimer();
    ASSERT_NE(restarted, nullptr);
    EXPECT_TRUE(restarted->isActive());
    // The full duration starts over, not the remainder from before the hover.
    EXPECT_EQ(restarted->interval(), 60000);
    // Ten seconds of slack for a slow machine.
    EXPECT_GT(restarted->remainingTime(), 50000);
}

TEST_F(NotificationOverlayTest, CardsExpireAfterTheirDuration)
{
    // Far enough apart that a loaded machine still shows both first.
    manager.show(QStringLiteral("Short"), NotificationType::info, 1s);
    manager.show(QStringLiteral("Long"), NotificationType::info, 60s);
    settle();
    ASSERT_EQ(overlay->cards().size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->cards().size() == 1; }, 10000));
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("Long")});
}

TEST_F(NotificationOverlayTest, OneOverlayPerWindow)
{
    EXPECT_EQ(NotificationOverlay::install(&window, manager), overlay);
    auto *page = new QWidget(&window);
    // A widget inside the window leads to the overlay of that window, so no second one is made for
    // the page.
    EXPECT_EQ(NotificationOverlay::install(page, manager), overlay);
    EXPECT_EQ(NotificationOverlay::of(page), overlay);
    EXPECT_EQ(window.findChildren<NotificationOverlay *>().size(), 1);
    EXPECT_EQ(OverlayHost::layerOf(overlay), OverlayLayer::Notifications);

    QWidget second;
    second.resize(600, 400);
    second.show();
    NotificationOverlay *other = NotificationOverlay::install(&second, manager);
    EXPECT_NE(other, overlay);
    // One notification in the shared manager has to appear in both windows.
    manager.show(QStringLiteral("Everywhere"), NotificationType::info);
    settle();
    EXPECT_EQ(overlay->cards().size(), 1);
    EXPECT_EQ(other->cards().size(), 1);
}

TEST_F(NotificationOverlayTest, BurstRelaysOutOncePerTurn)
{
    // All 1000 are added before the event loop runs again, so the overlay meets them as one batch.
    for (int i = 0; i < 1000; ++i)
        manager.show(QStringLiteral("Failure %1").arg(i), NotificationType::error);
    settle();
    EXPECT_EQ(overlay->cards().size(), 5);
    // Each error is logged, including those that never got a card.
    EXPECT_EQ(log.messages.size(), 1000);
    EXPECT_LE(overlay->findChildren<NotificationCard *>().size(), 5);
}

TEST_F(NotificationOverlayTest, CardsReadOnScreen)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        // Declared before the page, so the theme is in place when the page is built and outlasts
        // it.
        folvia::test::ScopedTheme theme(mode);
        QWidget page;
        page.resize(800, 600);
        page.setAutoFillBackground(true);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // A manager of its own for each theme, so the page shows just the messages below: five,
        // the most that fit without pushing one out.
        NotificationManager local(log);
        NotificationOverlay::install(&page, local);
        local.show(QStringLiteral("Failed to fetch library items"), NotificationType::error, 60s,
                   QStringLiteral("300"));
        local.show(QStringLiteral("Rate limit exceeded, retrying shortly"), NotificationType::warning, 60s);
        local.show(QStringLiteral("Rate limit exceeded for embeddings"), NotificationType::warning, 60s);
        local.show(QStringLiteral("Indexing started"), NotificationType::info, 60s);
        local.show(QStringLiteral("Settings saved"), NotificationType::success, 60s);
        settle();
        folvia::test::expectScreenReads(&page, QStringLiteral("notifications-%1").arg(folvia::test::themeName(mode)));
    }
}

} // namespace
