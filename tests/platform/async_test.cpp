// SPDX-License-Identifier: MIT
#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/on_worker.h>

#include <support/test_support.h>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

using namespace folvia;
using namespace folvia::platform;

namespace {

// Drives the coroutine helpers on the test's own event loop and checks when a step resumes, not
// only what it returns. The lock and Spawn tests park coroutines on a Completer, let queued events
// run, then complete it, which makes the hand-over visible. Spawned tasks have no awaiter here, so
// their end is seen through the captured log and the counts per context.
QCoro::Task<> holdLock(AsyncMutex &mutex, Completer<> &release, std::vector<int> &order, int id)
{
    auto guard = co_await mutex.lock();
    order.push_back(id);
    co_await release.wait();
}

QCoro::Task<> failing()
{
    co_await afterCurrentEvent();
    throw AppError(QStringLiteral("boom"));
}

} // namespace

TEST(AsyncMutex, HoldersRunOneAtATimeInCallOrder)
{
    AsyncMutex mutex;
    Completer<> r1, r2, r3;
    std::vector<int> order;
    auto t1 = holdLock(mutex, r1, order, 1);
    auto t2 = holdLock(mutex, r2, order, 2);
    auto t3 = holdLock(mutex, r3, order, 3);
    test::processEvents();
    EXPECT_EQ(order, std::vector<int>({1}));
    // Holder 1 is inside the lock, parked on r1, so ids 2 and 3 are the two that wait.
    EXPECT_EQ(mutex.waiting(), 2);
    r1.complete();
    test::run(std::move(t1));
    test::processEvents();
    EXPECT_EQ(order, std::vector<int>({1, 2}));
    r3.complete(); // completing a later holder first changes nothing
    test::processEvents();
    EXPECT_EQ(order, std::vector<int>({1, 2}));
    r2.complete();
    test::run(std::move(t2));
    // r3 was completed earlier, so holder 3 passes its wait as soon as holder 2's guard is gone.
    test::run(std::move(t3));
    EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, GuardReleasesWhenHolderThrows)
{
    AsyncMutex mutex;
    // The closure is a named local because a coroutine lambda reaches its captures through the
    // closure object, which must live until the task ends.
    auto thrower = [&]() -> QCoro::Task<> {
        auto guard = co_await mutex.lock();
        throw AppError(QStringLiteral("inside"));
    };
    EXPECT_THROW(test::run(thrower()), AppError);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(Completer, ResumesWaitersThroughTheEventLoopNotInsideComplete)
{
    Completer<int> completer;
    int seen = 0;
    auto waiter = [&]() -> QCoro::Task<> { seen = co_await completer.wait(); };
    auto task = waiter();
    completer.complete(7);
    // Still 0: complete() has only stored the 7, so its caller is not re-entered by waiters.
    EXPECT_EQ(seen, 0);
    test::run(std::move(task));
    EXPECT_EQ(seen, 7);
    // A late waiter gets the value at once; a second complete is ignored.
    completer.complete(9);
    EXPECT_EQ(test::run(completer.wait()), 7);
}

TEST(Completer, FailurePassesToEveryWaiter)
{
    Completer<int> completer;
    // Fails before anyone waits, so both waits below get the stored exception, and the first does
    // not use it up.
    completer.fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
    EXPECT_THROW(test::run(completer.wait()), StateError);
    EXPECT_THROW(test::run(completer.wait()), StateError);
}

TEST(Spawn, LogsTheFailureOfATaskNobodyAwaits)
{
    DebugLogCapture log;
    spawn(failing(), nullptr, QStringLiteral("Error in something: "));
    EXPECT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("Error in something: Exception: boom")); }));
}

TEST(Spawn, CountsTasksByContextUntilTheyEndAndWakesWhoWaitsForThem)
{
    QObject owner;
    QObject other;
    Completer<> release;
    spawn(release.wait(), &owner, QStringLiteral("Error in owned: "));
    spawn(release.wait(), &other, QStringLiteral("Error in other: "));
    EXPECT_EQ(spawnedTasksRunning(&owner), 1);
    // A lower bound, because the call without a context is not limited to these two owners.
    EXPECT_GE(spawnedTasksRunning(), 2);

    // Starts waiting while the task still runs, so the test covers being woken and not just
    // finding a count of zero.
    auto waiting = whenSpawnedTasksEnd(&owner);
    test::processEvents();
    release.complete();
    test::run(std::move(waiting));
    // The wait above covered owner alone, so the end of other's task is polled for.
    EXPECT_TRUE(test::waitUntil([&] { return spawnedTasksRunning(&other) == 0; }));
    EXPECT_EQ(spawnedTasksRunning(&owner), 0);
    EXPECT_EQ(spawnedTasksRunning(&other), 0);
}

TEST(Spawn, CancellingAContextCancelsItsTokenAndMarksTheFailuresThatFollow)
{
    DebugLogCapture log;
    auto owner = std::make_unique<QObject>();
    const CancellationToken token = cancellationOf(owner.get());
    Completer<> aborted;
    // The callback fails its own copy of the completer, and that ends the wait on the original:
    // copies share one state.
    const auto subscription = token.onCancelled(
        [aborted]() mutable { aborted.fail(std::make_exception_ptr(AppError(QStringLiteral("aborted")))); });
    spawn(aborted.wait(), owner.get(), QStringLiteral("Error in owned: "));

    // The token fires the callback, aborted fails, and the spawned task ends with that error,
    // logged with the "(cancelled)" mark.
    cancelSpawnedTasks(owner.get());
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(test::waitUntil([&] { return spawnedTasksRunning(owner.get()) == 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Error in owned: (cancelled) Exception: aborted")));

    // Destroying a context cancels its token too, and the tasks left behind
    // count under no context.
    auto second = std::make_unique<QObject>();
    const CancellationToken secondToken = cancellationOf(second.get());
    Completer<> never;
    spawn(never.wait(), second.get(), QStringLiteral("Error in second: "));
    // Kept as a value to look up by; the object is gone when it is used.
    const QObject *address = second.get();
    second.reset();
    EXPECT_TRUE(secondToken.isCancelled());
    EXPECT_EQ(spawnedTasksRunning(address), 0);
    // Lets the orphaned task finish instead of leaving it suspended after the test.
    never.complete();
    test::processEvents();
}

// What a job's closure held is freed on the pool, not by the caller; a
// pointer someone else still holds is only let go of.
TEST(ReleaseOnWorker, FreesOnThePoolOnlyWhatNobodyElseHolds)
{
    struct Held {
        explicit Held(std::atomic<Qt::HANDLE> *by) : freedBy(by) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held() { freedBy->store(QThread::currentThreadId()); }
        std::atomic<Qt::HANDLE> *freedBy;
    };
    std::atomic<Qt::HANDLE> freedBy{nullptr};
    // The temporary is the only reference, so the pool's release is the one that runs ~Held.
    releaseOnWorker(std::make_shared<Held>(&freedBy));
    ASSERT_TRUE(test::waitUntil([&] { return freedBy.load() != nullptr; }));
    EXPECT_NE(freedBy.load(), QThread::currentThreadId());

    std::atomic<Qt::HANDLE> keptFreedBy{nullptr};
    auto kept = std::make_shared<Held>(&keptFreedBy);
    releaseOnWorker(std::shared_ptr<Held>(kept));
    // The pool must have dropped its copy before use_count() can be expected to be 1.
    backgroundPool()->waitForDone();
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(keptFreedBy.load(), nullptr);
    kept.reset();
    EXPECT_EQ(keptFreedBy.load(), QThread::currentThreadId());
}

TEST(Errors, PrintableForms)
{
    EXPECT_EQ(printable(std::make_exception_ptr(AppError(QStringLiteral("a")))), QStringLiteral("Exception: a"));
    EXPECT_EQ(printable(std::make_exception_ptr(StateError(QStringLiteral("b")))), QStringLiteral("Bad state: b"));
    EXPECT_EQ(printable(std::make_exception_ptr(std::runtime_error("c"))), QStringLiteral("c"));
}
