// SPDX-License-Identifier: MIT
#pragma once

#include "cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

class QThreadPool;

namespace folvia::platform {

// The threads for the program's own background work (decoding, exporting,
// copying, ranking). Qt's raster painting splits large fills and scaled
// images over QThreadPool::globalInstance() and waits for the pieces on the
// interface thread, so work queued there would hold up every paint.
QThreadPool *backgroundPool();

namespace detail {
void logSpawnFailure(const QString &what, const std::exception_ptr &error, bool cancelled);
void postToEventLoop(std::coroutine_handle<> handle);

// The book of spawned tasks still running, by context.
std::uint64_t spawnedTaskStarted(QObject *context);
// True when the task's context was destroyed or its tasks cancelled before
// it ended.
bool spawnedTaskEnded(std::uint64_t id);

template <typename T> QCoro::Task<> guarded(QCoro::Task<T> task, QString what, std::uint64_t id)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = spawnedTaskEnded(id);
    if (failure)
        logSpawnFailure(what, failure, cancelled);
}
} // namespace detail

// Runs a task that nobody awaits. A failure is caught and written to the
// debug log as `what` followed by the error's printable text, so no exception
// is lost. The task is counted under its context (none: under no context)
// until it ends, so the context's owner can wait for its tasks
// (whenSpawnedTasksEnd) and cancel them (cancellationOf, cancelSpawnedTasks)
// before it goes away. A failure after the cancellation is what the
// cancellation asked for: it is logged with "(cancelled)" after `what`.
template <typename T> void spawn(QCoro::Task<T> &&task, QObject *context, const QString &what)
{
    const std::uint64_t id = detail::spawnedTaskStarted(context);
    auto running = detail::guarded<T>(std::move(task), what, id);
    Q_UNUSED(running); // a dropped QCoro task keeps running and frees itself
}

// Tasks spawned with this context (with any context, or none, when null)
// and still running. Use these on the event loop's thread.
int spawnedTasksRunning(const QObject *context = nullptr);

// Waits until no task spawned with this context (no spawned task at all when
// null) is running, or the limit has passed; true when they all ended.
QCoro::Task<bool> whenSpawnedTasksEnd(const QObject *context = nullptr,
                                      std::optional<std::chrono::milliseconds> limit = std::nullopt);

// A token that is cancelled when the context is destroyed or its tasks are
// cancelled: the work a context's tasks start watches it to end early.
CancellationToken cancellationOf(const QObject *context);

// Cancels the context's token and counts its running tasks as cancelled.
void cancelSpawnedTasks(const QObject *context);

// A one-shot result that any number of coroutines can await. Waiters are
// always resumed through a queued call on the event loop, never from inside
// complete() or fail().
template <typename T = void> class Completer {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State {
        std::optional<Value> value;
        std::exception_ptr error;
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done; }

    template <typename U = T>
    requires(!std::is_void_v<U>) void complete(U value)
    {
        if (m_state->done)
            return;
        m_state->value.emplace(std::move(value));
        finish();
    }

    template <typename U = T>
    requires std::is_void_v<U>
    void complete()
    {
        if (m_state->done)
            return;
        m_state->value.emplace();
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (m_state->done)
            return;
        m_state->error = std::move(error);
        finish();
    }

    QCoro::Task<T> wait() const
    {
        auto state = m_state;
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            co_return *state->value;
    }

private:
    void finish()
    {
        m_state->done = true;
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        for (auto handle : waiters)
            detail::postToEventLoop(handle);
    }

    std::shared_ptr<State> m_state;
};

// A FIFO, non-re-entrant lock for coroutines on the event loop. Holders run
// one at a time in the order they asked; the guard releases on scope exit,
// also when an exception passes.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex *mutex) : m_mutex(mutex) {}
        Guard(Guard &&other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                release();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }
        void release()
        {
            if (auto *mutex = std::exchange(m_mutex, nullptr))
                mutex->unlock();
        }

    private:
        AsyncMutex *m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // Waits for the lock. When it is free the caller gets it at once, without
    // suspending.
    QCoro::Task<Guard> lock();
    bool isLocked() const { return m_locked; }
    int waiting() const { return static_cast<int>(m_waiters.size()); }

private:
    void unlock();

    bool m_locked = false;
    std::deque<Completer<void>> m_waiters;
};

// Waits for a span of time. Services take a Sleeper so that tests can record
// the waits without waiting.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual QCoro::Task<> sleepFor(std::chrono::milliseconds duration) = 0;
    // As sleepFor, but ends early, without failing, once the token is
    // cancelled. This one waits the whole span unless cancelled before.
    virtual QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancellation);
};

// The event-loop timer sleeper that the program uses.
class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override;
    QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancellation) override;
};

Sleeper &defaultSleeper();

// Wall-clock time, injectable for tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

Clock &defaultClock();

// Resumes after the current event has been handled (a zero-delay queued call).
QCoro::Task<> afterCurrentEvent();

} // namespace folvia::platform
