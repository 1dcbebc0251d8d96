// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <stdexcept>

namespace folvia::test {

// Runs the event loop until the flag turns true. It is taken by reference because a handler sets
// it while events are processed here.
void detail::runUntil(const bool &done)
{
    QElapsedTimer timer;
    timer.start();
    // The ticker wakes the blocking wait so the flag is looked at regularly.
    QTimer ticker;
    ticker.start(5);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Looked at after each wait, so a task that never finishes fails the test instead of
        // hanging it.
        if (timer.elapsed() > 60'000)
            throw std::runtime_error("task did not finish within 60 s");
    }
}

void processEvents(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    // Runs at least once, even for a duration of zero.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < duration.count());
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds returns true without processing events.
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        processEvents(std::chrono::milliseconds(5));
    }
    return true;
}

void settle(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        // The queued call lands behind events already posted at its priority. Further rounds reach
        // work that those handlers post in turn.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        detail::runUntil(reached);
    }
}

QCoro::Task<> RecordingSleeper::sleepFor(std::chrono::milliseconds duration)
{
    waits.push_back(duration);
    // Still yields once, so callers resume asynchronously as after a real wait.
    co_await platform::afterCurrentEvent();
}

TempFolder::TempFolder()
{
    m_dir.setAutoRemove(true);
}

} // namespace folvia::test
