// SPDX-License-Identifier: MIT
#include <storage/notification_manager.h>

#include <platform/debug_log.h>

#include <support/service_doubles.h>
#include <support/test_support.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace folvia;
using namespace folvia::storage;
using namespace std::chrono_literals;

namespace {

using folvia::test::RecordingErrorLog;

// Exercises a notification manager that turns show() calls into cards, merges similar ones, drops
// the oldest beyond five and removes each when its timer ends. The work of show() is posted, so a
// test calls show(), then drain(), and only then looks at the list. The fixture shares one
// manager, one error log and a count of changed signals, and tests of signals compare that count
// before and after a step. Timer tests wait for a condition, such as a marker card leaving or a
// line being logged, rather than for a fixed time.
class NotificationManagerTest : public ::testing::Test {
protected:
    NotificationManagerTest()
    {
        // There is no context object, so the connection lasts as long as manager. Both belong to
        // this fixture, so the captured this stays valid for every signal.
        QObject::connect(&manager, &NotificationManager::changed, [this] { ++changes; });
    }

    // Runs the deferred steps posted by show().
    static void drain() { test::processEvents(); }

    // Gives the texts in list order, oldest card first, so a test can check content and order in
    // one comparison.
    QStringList messages() const
    {
        QStringList list;
        for (const auto &n : manager.notifications())
            list.push_back(n->message());
        return list;
    }

    // Must stand before manager, which takes it in its initialiser; members are built in the order
    // of declaration.
    RecordingErrorLog errorLog;
    NotificationManager manager{errorLog};
    // Counts signals since the fixture was built. It is not reset between steps, so later checks
    // work with differences.
    int changes = 0;
};

TEST(NotificationText, TypeAndDurationFormsAndFixedStyles)
{
    EXPECT_EQ(notificationTypeText(NotificationType::error), QStringLiteral("NotificationType.error"));
    EXPECT_EQ(notificationTypeText(NotificationType::warning), QStringLiteral("NotificationType.warning"));
    EXPECT_EQ(notificationTypeText(NotificationType::info), QStringLiteral("NotificationType.info"));
    EXPECT_EQ(notificationTypeText(NotificationType::success), QStringLiteral("NotificationType.success"));
    EXPECT_EQ(durationText(5s), QStringLiteral("0:00:05.000000"));
    // 3,723,500 ms is 1 h (3,600 s) + 2 min (120 s) + 3.5 s. Hours have no leading zero, and the
    // fraction has six digits.
    EXPECT_EQ(durationText(3'723'500ms), QStringLiteral("1:02:03.500000"));
    // Checked while compiling, so notificationStyle() must stay constexpr or this file no longer
    // builds.
    static_assert(notificationStyle(NotificationType::error).colour == 0xFFF44336);
    static_assert(notificationStyle(NotificationType::warning).icon == 0xF4AE);
    static_assert(notificationStyle(NotificationType::success).colour == 0xFF4CAF50);
}

TEST_F(NotificationManagerTest, SixDistinctMessagesDropTheOldest)
{
    // Sixty seconds is far longer than the test runs, so a missing card was dropped by the limit
    // and not by its timer. The texts differ in one digit, which is enough to keep them apart.
    for (int i = 1; i <= 6; ++i)
        manager.show(QStringLiteral("message %1").arg(i), NotificationType::info, 60s);
    EXPECT_TRUE(manager.notifications().isEmpty()); // added after the current event
    drain();
    EXPECT_EQ(messages(),
              (QStringList{QStringLiteral("message 2"), QStringLiteral("message 3"), QStringLiteral("message 4"),
                           QStringLiteral("message 5"), QStringLiteral("message 6")}));
    // One signal for each show(): the sixth adds a card and drops "message 1" but still signals
    // once.
    EXPECT_EQ(changes, 6);
}

TEST_F(NotificationManagerTest, SimilarRepeatsMergeIntoTheFirstCard)
{
    struct Case {
        QString first;
        NotificationType firstType;
        QString second;
        NotificationType secondType;
        bool merged;
    };
    // The first pair is equal once case and runs of whitespace are ignored: both become "sync
    // failed now". The second shows that equal text alone does not merge across types. The third
    // and fourth do merge across types, as both texts hold the same known phrase. The last pair
    // differs in type and in the case of the phrase's first letter, and stays apart.
    const std::vector<Case> cases{
        {QStringLiteral("Sync  Failed\t now "), NotificationType::info, QStringLiteral(" sync failed NOW"),
         NotificationType::info, true},
        {QStringLiteral("Same text"), NotificationType::error, QStringLiteral("Same text"), NotificationType::warning,
         false},
        {QStringLiteral("Rate limit exceeded, retrying"), NotificationType::warning,
         QStringLiteral("Error: Rate limit exceeded for model x"), NotificationType::error, true},
        {QStringLiteral("Failed to process content of A"), NotificationType::success,
         QStringLiteral("Failed to process content: B"), NotificationType::error, true},
        {QStringLiteral("rate limit exceeded"), NotificationType::info, QStringLiteral("Rate limit exceeded"),
         NotificationType::warning, false},
    };
    for (const Case &c : cases) {
        // A new log and manager for each pair, so cards and entries of one case cannot merge with
        // or be counted in the next.
        RecordingErrorLog log;
        NotificationManager fresh(log);
        fresh.show(c.first, c.firstType, 60s);
        fresh.show(c.second, c.secondType, 60s);
        drain();
        const auto list = fresh.notifications();
        SCOPED_TRACE(c.second.toStdString());
        if (c.merged) {
            ASSERT_EQ(list.size(), 1);
            EXPECT_EQ(list[0]->count(), 2);
            // The card takes the newer text exactly as passed, with its case and spaces, but keeps
            // the type of the first call.
            EXPECT_EQ(list[0]->message(), c.second);
            EXPECT_EQ(list[0]->type(), c.firstType);
        } else {
            ASSERT_EQ(list.size(), 2);
            EXPECT_EQ(list[1]->count(), 1);
        }
        // Every error call is recorded, also one merged into another card.
        const auto errors = (c.firstType == NotificationType::error) + (c.secondType == NotificationType::error);
        EXPECT_EQ(log.entries.size(), static_cast<size_t>(errors));
    }
}

TEST_F(NotificationManagerTest, MergedCardKeepsItsDurationAndCode)
{
    manager.show(QStringLiteral("Indexing failed"), NotificationType::error, 3s, QStringLiteral("102"));
    manager.show(QStringLiteral("indexing failed"), NotificationType::error, 7s, QStringLiteral("300"));
    drain();
    ASSERT_EQ(manager.notifications().size(), 1);
    const auto card = manager.notifications().front();
    EXPECT_EQ(card->count(), 2);
    EXPECT_EQ(card->duration(), 3s);
    EXPECT_EQ(card->errorCode(), QStringLiteral("102"));
    // Asserted, not just expected, because the next line dereferences the timer.
    ASSERT_NE(card->removalTimer(), nullptr);
    EXPECT_EQ(card->removalTimer()->interval(), 3000);
    ASSERT_EQ(errorLog.entries.size(), 2u);
    // The log has the code of its own call, "300", while the card still shows "102" from the
    // first.
    EXPECT_EQ(errorLog.entries[1].second, QStringLiteral("300"));
}

TEST_F(NotificationManagerTest, SecretsAreMaskedBeforeLoggingRecordingAndShowing)
{
    platform::DebugLogCapture capture;
    // No duration is passed, so the default applies; the log below shows it as five seconds.
    manager.show(QStringLiteral("Authentication error: Bearer abc123456789"), NotificationType::error);
    drain();
    const QString masked = QStringLiteral("Authentication error: Bearer ***");
    const QStringList lines = capture.lines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(
        lines.mid(0, 4),
        (QStringList{QStringLiteral("NotificationManager: Showing notification"), QStringLiteral("Message: ") + masked,
                     QStringLiteral("Type: NotificationType.error"), QStringLiteral("Duration: 0:00:05.000000")}));
    ASSERT_EQ(errorLog.entries.size(), 1u);
    EXPECT_EQ(errorLog.entries[0].first, masked);
    // A call without an error code is recorded with an empty optional, not with an empty text.
    EXPECT_EQ(errorLog.entries[0].second, std::nullopt);
    EXPECT_EQ(messages(), QStringList{masked});
    EXPECT_TRUE(lines.contains(QStringLiteral("Adding new notification")));
}

TEST_F(NotificationManagerTest, TimerRemovesThePausedCardOnlyAfterRescheduling)
{
    manager.show(QStringLiteral("short"), NotificationType::info, 20ms);
    drain();
    const auto card = manager.notifications().front();
    manager.pauseRemoval(card);
    EXPECT_EQ(card->removalTimer(), nullptr);
    // A card shown later with the same duration marks when the paused one's
    // timer would have fired.
    manager.show(QStringLiteral("marker"), NotificationType::info, 20ms);
    drain();
    ASSERT_TRUE(test::waitUntil([&] { return !messages().contains(QStringLiteral("marker")); }));
    // The marker's timer has run out, and the one card left is the paused "short".
    EXPECT_EQ(manager.notifications().size(), 1);

    // A repeat while paused (the pointer over the card) starts the timer again.
    manager.show(QStringLiteral("Short"), NotificationType::info, 5s);
    drain();
    ASSERT_NE(card->removalTimer(), nullptr);
    // The new timer uses the card's own 20 ms, not the 5 s of the repeat.
    EXPECT_EQ(card->removalTimer()->interval(), 20);
    EXPECT_TRUE(test::waitUntil([&] { return manager.notifications().isEmpty(); }));
}

TEST_F(NotificationManagerTest, RemovedCardsTimerNoLongerFires)
{
    manager.show(QStringLiteral("closing"), NotificationType::warning, 20ms);
    drain();
    const auto card = manager.notifications().front();
    manager.remove(card);
    EXPECT_TRUE(manager.notifications().isEmpty());
    EXPECT_EQ(card->removalTimer(), nullptr);
    platform::DebugLogCapture capture;
    // A card shown later with the same duration marks when the removed one's
    // timer would have fired.
    manager.show(QStringLiteral("marker"), NotificationType::info, 20ms);
    drain();
    // Taken after the marker was added, so the one further signal allowed below is the marker's
    // own removal. A late firing of the closed card's timer would add another.
    const int changesWithMarker = changes;
    ASSERT_TRUE(test::waitUntil([&] { return manager.notifications().isEmpty(); }));
    EXPECT_EQ(changes, changesWithMarker + 1);
    EXPECT_FALSE(capture.contains(QStringLiteral("Removing notification: closing")));
}

TEST_F(NotificationManagerTest, DroppedCardsTimerFiringOnlyNotifies)
{
    manager.show(QStringLiteral("first"), NotificationType::info, 20ms);
    // Five more cards make six, which pushes out "first" while its 20 ms timer is still running.
    for (int i = 2; i <= 6; ++i)
        manager.show(QStringLiteral("message %1").arg(i), NotificationType::info, 60s);
    drain();
    ASSERT_FALSE(messages().contains(QStringLiteral("first")));
    const QStringList before = messages();
    const int changesBefore = changes;
    platform::DebugLogCapture capture;
    // Two such lines after the capture began mean that the dropped card's timer has fired and done
    // its work.
    ASSERT_TRUE(test::waitUntil([&] { return capture.count(QStringLiteral("Removing notification: first")) == 2; }));
    // Lets remaining events run, so a surplus signal or log line would show up in the checks
    // below.
    test::settle();
    EXPECT_EQ(messages(), before);
    // The firing signals once even though the card had already left and the list stays the same.
    EXPECT_EQ(changes, changesBefore + 1);
    EXPECT_EQ(capture.count(QStringLiteral("Removing notification: first")), 2);
}

} // namespace
