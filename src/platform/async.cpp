// SPDX-License-Identifier: MIT
#include "async.h"

#include "debug_log.h"
#include "errors.h"

#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <qcoro/qcorotimer.h>

namespace folvia::platform {

namespace detail {

// Tracks spawned coroutines by their context object and supplies the waits, lock and timers that
// coroutines on the event loop share. Starting a task enters it in one process-wide book, and its
// end takes it out and wakes whoever waits for that context to run empty. The book also holds
// cancellation sources by context, set off by an explicit call or by the context's destruction.
// Waiting, locking and cancellable sleeping rest on one-shot completers, whose waiters resume
// through the event loop.
void logSpawnFailure(const QString &what, const std::exception_ptr &error, bool cancelled)
{
    debugLog(cancelled ? what + QStringLiteral("(cancelled) ") : what, error);
}

void postToEventLoop(std::coroutine_handle<> handle)
{
    QObject *target = QCoreApplication::instance();
    if (!target) {
        // Without an application object there is no loop to queue on, so the coroutine continues
        // here, on the caller's stack.
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(
        target, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

namespace {

// Every spawned task still running, with its context. A context that is
// destroyed leaves its tasks without one (its address may be reused).
struct SpawnBook {
    struct Entry {
        const QObject *context = nullptr;
        bool cancelled = false;
    };
    struct Waiter {
        const QObject *context;
        Completer<bool> done;
    };
    std::unordered_map<std::uint64_t, Entry> running;
    std::uint64_t nextId = 1;
    std::vector<Waiter> waiters;
    std::unordered_map<const QObject *, CancellationSource> sources;
    std::unordered_set<const QObject *> watched;

    int count(const QObject *context) const
    {
        if (!context)
            return static_cast<int>(running.size());
        int n = 0;
        for (const auto &[id, entry] : running)
            n += entry.context == context ? 1 : 0;
        return n;
    }

    void cancel(const QObject *context, bool destroyed)
    {
        for (auto &[id, entry] : running) {
            if (entry.context != context)
                continue;
            entry.cancelled = true;
            if (destroyed)
                entry.context = nullptr;
        }
        if (const auto source = sources.find(context); source != sources.end()) {
            // The copy shares the source's state and outlives the erase, and no iterator is used
            // once callbacks run, so they may change the map.
            CancellationSource cancelled = source->second;
            if (destroyed)
                sources.erase(source);
            cancelled.cancel();
        }
        if (destroyed) {
            watched.erase(context);
            wakeWaiters();
        }
    }

    void watch(const QObject *context)
    {
        // insert() reports false for a context already watched, which keeps it to one connection.
        // The destroyed handler uses the pointer only as a key.
        if (!context || !watched.insert(context).second)
            return;
        QObject::connect(context, &QObject::destroyed, [context] { book().cancel(context, true); });
    }

    void wakeWaiters()
    {
        std::vector<Waiter> still;
        std::vector<Completer<bool>> due;
        for (Waiter &waiter : waiters) {
            if (waiter.done.isCompleted())
                continue;
            if (count(waiter.context) == 0)
                due.push_back(waiter.done);
            else
                still.push_back(std::move(waiter));
        }
        // The list is settled before any completion, because complete() can resume a coroutine
        // right here when there is no application, and that coroutine may add a waiter.
        waiters = std::move(still);
        for (Completer<bool> &done : due)
            done.complete(true);
    }

    static SpawnBook &book()
    {
        // Never destroyed: objects destroyed after the statics still report.
        static SpawnBook *instance = new SpawnBook;
        return *instance;
    }
};

} // namespace

std::uint64_t spawnedTaskStarted(QObject *context)
{
    SpawnBook &book = SpawnBook::book();
    const std::uint64_t id = book.nextId++;
    book.watch(context);
    SpawnBook::Entry entry;
    entry.context = context;
    // A context whose tasks were cancelled already cancels this one too.
    if (const auto source = book.sources.find(context); context && source != book.sources.end())
        entry.cancelled = source->second.isCancelled();
    book.running.emplace(id, entry);
    return id;
}

bool spawnedTaskEnded(std::uint64_t id)
{
    SpawnBook &book = SpawnBook::book();
    const auto it = book.running.find(id);
    if (it == book.running.end())
        return false;
    const bool cancelled = it->second.cancelled;
    book.running.erase(it);
    // Must follow the erase, so that this task no longer counts. With two tasks under one context,
    // the first end leaves a count of 1 and the waiter stays; the second leaves 0 and completes it
    // with true.
    book.wakeWaiters();
    return cancelled;
}

} // namespace detail

int spawnedTasksRunning(const QObject *context)
{
    return detail::SpawnBook::book().count(context);
}

QCoro::Task<bool> whenSpawnedTasksEnd(const QObject *context, std::optional<std::chrono::milliseconds> limit)
{
    detail::SpawnBook &book = detail::SpawnBook::book();
    if (book.count(context) == 0)
        co_return true;
    Completer<bool> done;
    book.waiters.push_back({context, done});
    // Whichever comes first, the last task's end or the timer, decides the result; the later
    // complete() does nothing. A waiter that timed out stays in the book until the next
    // wakeWaiters() drops it.
    if (limit)
        QTimer::singleShot(*limit, QCoreApplication::instance(), [done]() mutable { done.complete(false); });
    auto waiting = done.wait();
    const bool ended = co_await std::move(waiting);
    co_return ended;
}

CancellationToken cancellationOf(const QObject *context)
{
    if (!context)
        return {};
    detail::SpawnBook &book = detail::SpawnBook::book();
    book.watch(context);
    return book.sources[context].token();
}

void cancelSpawnedTasks(const QObject *context)
{
    if (!context)
        return;
    detail::SpawnBook &book = detail::SpawnBook::book();
    book.watch(context);
    // Makes a source if the context has none. Without it cancel() would leave no record, and a
    // task spawned later under this context would not start as cancelled.
    book.sources[context];
    book.cancel(context, false);
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    if (!m_locked) {
        m_locked = true;
        co_return Guard(this);
    }
    Completer<void> turn;
    m_waiters.push_back(turn);
    co_await turn.wait();
    // unlock() handed the lock over to us: it stays locked.
    co_return Guard(this);
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // m_locked stays true during the handover, so a newcomer queues instead of slipping in before
    // the resumed waiter. If A holds and B waits, A's unlock passes the lock to B, and B's finds
    // the queue empty and clears the flag.
    Completer<void> next = m_waiters.front();
    m_waiters.pop_front();
    next.complete();
}

QCoro::Task<> Sleeper::sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    auto sleeping = sleepFor(duration);
    co_await std::move(sleeping);
}

QCoro::Task<> TimerSleeper::sleepFor(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<> TimerSleeper::sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancellation)
{
    Completer<void> done;
    // The subscription must live as long as the wait, since destroying it removes the callback. A
    // token already cancelled runs the callback at once, which the next check catches before a
    // timer is made.
    const auto subscription = cancellation.onCancelled([done]() mutable { done.complete(); });
    if (done.isCompleted())
        co_return;
    // Destroyed with the sleep: a cancelled sleep leaves no timer behind.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [done]() mutable { done.complete(); });
    timer->start(duration);
    auto waiting = done.wait();
    co_await std::move(waiting);
}

Sleeper &defaultSleeper()
{
    static TimerSleeper sleeper;
    return sleeper;
}

Clock &defaultClock()
{
    static SystemClock clock;
    return clock;
}

QCoro::Task<> afterCurrentEvent()
{
    Completer<void> done;
    QTimer::singleShot(0, QCoreApplication::instance(), [done]() mutable { done.complete(); });
    co_await done.wait();
}

QThreadPool *backgroundPool()
{
    // Made on first use; its destructor at program exit waits for work still running.
    static QThreadPool pool;
    return &pool;
}

} // namespace folvia::platform
