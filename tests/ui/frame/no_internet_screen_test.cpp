// SPDX-License-Identifier: MIT
#include "frame_test_support.h"

#include "../controls/ui_test_support.h"

#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/no_internet_screen.h>

#include <platform/debug_log.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using ui::NoInternetScreen;
using ui::StartFacts;

namespace {

// The window owns the screen, and the raw pointer is only for access. The checks and the restart
// list are declared first, so they are still there when the window destroys the screen.
struct NoInternetFixture : ::testing::Test {
    test::FakeStartChecks checks;
    std::vector<StartFacts> restarts;
    QWidget window;
    NoInternetScreen *screen = nullptr;

    // The window must be exposed before a test starts, since the tests read isVisible on the
    // spinner and the button. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        window.resize(800, 600);
        screen = new NoInternetScreen(
            checks, [this](StartFacts facts) { restarts.push_back(facts); }, &window);
        screen->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void clickRetry() { QTest::mouseClick(screen->retryButton(), Qt::LeftButton); }
    // Until the retry has ended; with the screen gone, until the check's
    // queued resumption has run.
    void settle()
    {
        if (screen) {
            ASSERT_TRUE(test::waitUntil([this] { return !screen->isRetrying(); }));
        }
        // The second pass handles events that were posted while the first one ran.
        test::processEvents();
        test::processEvents();
    }
};

TEST_F(NoInternetFixture, ShowsTheMessageAndTheButton)
{
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("No Internet Connection")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Please check your connection and try again")));
    EXPECT_EQ(screen->retryButton()->text(), QStringLiteral("RETRY CONNECTION"));
    EXPECT_FALSE(screen->isRetrying());
    EXPECT_FALSE(screen->spinner()->isVisible());
}

TEST_F(NoInternetFixture, RetryWhileOfflineShowsTheSpinnerThenTheSameScreen)
{
    checks.onlineAnswers = {false};
    checks.holdOnline.emplace();
    clickRetry();
    EXPECT_TRUE(screen->isRetrying());
    EXPECT_TRUE(screen->spinner()->isVisible());
    EXPECT_FALSE(screen->retryButton()->isVisible());

    checks.holdOnline->complete();
    settle();
    EXPECT_FALSE(screen->isRetrying());
    EXPECT_TRUE(screen->retryButton()->isVisible());
    EXPECT_TRUE(restarts.empty());
    // An offline answer ends the retry early, so the login is not even asked for.
    EXPECT_EQ(checks.loginReads, 0);
}

// The first check takes answer 0 and the second answer 1, so the two retries see offline and then
// online. The embedding read counted at the end is therefore the second retry's alone.
TEST_F(NoInternetFixture, RetryOnlineRecomputesTheFactsAsTheStartDoes)
{
    // Offline first, then online: only the second retry restarts.
    checks.onlineAnswers = {false, true};
    checks.loggedIn = true;
    checks.embeddingConfigured = false;
    clickRetry();
    settle();
    ASSERT_TRUE(restarts.empty());

    clickRetry();
    settle();
    ASSERT_EQ(restarts.size(), 1u);
    // A logged-in user does not count as having embeddings configured.
    EXPECT_EQ(restarts.front(), (StartFacts{true, false, true, true}));
    EXPECT_EQ(checks.embeddingReads, 1);
}

// The fake would answer true for both login and embeddings, yet the restart gets false for both.
// The zero counters show that the values were not read at all, rather than read and dropped.
TEST_F(NoInternetFixture, WithoutAPreferencesDatabaseNothingIsRead)
{
    checks.onlineAnswers = {true};
    checks.databaseExists = false;
    checks.loggedIn = true;
    checks.embeddingConfigured = true;
    clickRetry();
    settle();
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts.front(), (StartFacts{false, false, true, false}));
    EXPECT_EQ(checks.loginReads, 0);
    EXPECT_EQ(checks.embeddingReads, 0);
}

TEST_F(NoInternetFixture, AFailingCheckClearsTheSpinnerAndIsLogged)
{
    // The capture starts before the click, so it is in place when the failure is logged.
    platform::DebugLogCapture log;
    checks.failOnline = true;
    clickRetry();
    settle();
    EXPECT_FALSE(screen->isRetrying());
    EXPECT_TRUE(restarts.empty());
    EXPECT_TRUE(log.contains(QStringLiteral("Error retrying the connection: Exception: resolver broke")));
}

// The screen is deleted while its check is suspended. The fake belongs to the fixture and outlives
// it, so the check can still resume and finish, and the retry must not reach the restart callback.
TEST_F(NoInternetFixture, AScreenClosedDuringTheCheckRestartsNothing)
{
    checks.onlineAnswers = {true};
    checks.holdOnline.emplace();
    clickRetry();
    delete screen;
    // settle asks the screen whether it is retrying unless this pointer is null, so it has to be
    // cleared along with the deletion.
    screen = nullptr;
    checks.holdOnline->complete();
    settle();
    EXPECT_TRUE(restarts.empty());
}

TEST(NoInternetScreenOnScreen, ReadsInBothThemesAndSizes)
{
    for (const auto mode : {ui::ThemeMode::light, ui::ThemeMode::dark}) {
        test::ScopedTheme theme(mode);
        test::FakeStartChecks checks;
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            QWidget window;
            window.setAutoFillBackground(true);
            window.resize(size);
            // The restart callback is left empty because no retry is clicked here. The checks are
            // declared outside the size loop and so outlive both windows that use them.
            auto *screen = new NoInternetScreen(checks, {}, &window);
            screen->resize(size);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            test::settle();
            test::expectScreenReads(&window, QStringLiteral("frame_no_internet_%1_%2x%3")
                                                 .arg(QLatin1String(test::themeName(mode)))
                                                 .arg(size.width())
                                                 .arg(size.height()));
        }
    }
}

} // namespace
