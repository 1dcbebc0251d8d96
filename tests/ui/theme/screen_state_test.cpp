// SPDX-License-Identifier: MIT
#include <ui/theme/screen_state.h>

#include <platform/async.h>

#include <support/test_support.h>

#include <QLabel>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia;
using namespace folvia::ui;

namespace {

// A screen whose asynchronous step outlives it when it is closed early.
class StatusScreen : public QLabel {
public:
    // The completer and the pointer are copied into the coroutine frame, so they survive the
    // screen; the counter pointed to has to outlive the step.
    QCoro::Task<> showWhenReady(platform::Completer<QString> source, int *updates)
    {
        // Made before the first suspension, while the screen still exists, and kept in the frame
        // rather than in the screen.
        const ShownCheck shown(this);
        auto waiting = source.wait();
        const QString text = co_await std::move(waiting);
        // The screen may be gone after the wait, so no member may be touched before this check.
        if (!shown.stillShown())
            co_return;
        setText(text);
        ++*updates;
    }
};

} // namespace

TEST(ScreenStateTest, StepResumingAfterTheScreenLeftChangesNothing)
{
    int updates = 0;
    platform::Completer<QString> kept;
    auto screen = std::make_unique<StatusScreen>();
    auto stillRunning = screen->showWhenReady(kept, &updates);
    ShownCheck check(screen.get());
    EXPECT_TRUE(check.asFunction()());

    // The step is still suspended in its wait when its screen is destroyed.
    screen.reset();
    EXPECT_FALSE(check);
    kept.complete(QStringLiteral("Done"));
    // Running the step to its end matters: a zero count proves something only once it has resumed.
    test::run(std::move(stillRunning));
    EXPECT_EQ(updates, 0);

    platform::Completer<QString> shownSource;
    StatusScreen shownScreen;
    auto step = shownScreen.showWhenReady(shownSource, &updates);
    shownSource.complete(QStringLiteral("Done"));
    test::run(std::move(step));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(shownScreen.text(), QStringLiteral("Done"));
}

TEST(ScreenStateTest, LifetimeTokensSeeTheEndFromAnyThread)
{
    LifetimeToken token;
    EXPECT_FALSE(token.alive()); // a token of nothing is never alive
    {
        ScreenLifetime lifetime;
        token = lifetime.token();
        EXPECT_TRUE(token.alive());
        lifetime.end();
        lifetime.end();
        EXPECT_TRUE(lifetime.isDisposed());
        EXPECT_FALSE(token.alive());
    }

    auto lifetime = std::make_unique<ScreenLifetime>();
    const LifetimeToken fromWorker = lifetime->token();
    lifetime.reset(); // destroyed without end(): the token still reports it
    // Starts as true so that only the worker can make it false.
    bool seenAlive = true;
    std::unique_ptr<QThread> worker(QThread::create([fromWorker, &seenAlive] { seenAlive = fromWorker.alive(); }));
    worker->start();
    // Joins the worker, so the flag is written before it is read.
    worker->wait();
    EXPECT_FALSE(seenAlive);
}
