// SPDX-License-Identifier: MIT
#include "async.h"

#include "debug_log.h"
#include "errors.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace folvia::platform {

namespace detail {

void logSpawnFailure(const QString &what, const std::exception_ptr &error)
{
    debugLog(what, error);
}

void postToEventLoop(std::coroutine_handle<> handle)
{
    QObject *target = QCoreApplication::instance();
    if (!target) {
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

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
    Completer<void> next = m_waiters.front();
    m_waiters.pop_front();
    next.complete();
}

QCoro::Task<> TimerSleeper::sleepFor(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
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

} // namespace folvia::platform
