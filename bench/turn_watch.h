// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <functional>

namespace folvia::bench {

// The processor time of a clock (the process's or the calling thread's), in
// milliseconds.
inline double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The machine's load over the last minute: the figures of a shared machine
// are read against it.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').front().toDouble();
}

// The longest time between two turns of the event loop while `watching`
// holds, from a timer that asks for a turn every millisecond.
class TurnWatch {
public:
    explicit TurnWatch(std::function<bool()> watching) : m_watching(std::move(watching))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { endTurn(); });
        m_clock.start();
        m_timer.start(1);
    }
    // Ends the turn now: the loop would return here before it handles the
    // next window-system event.
    void endTurn()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        if (m_watching() && m_last >= 0) {
            m_longest = std::max(m_longest, now - m_last);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        }
        m_last = now;
        m_lastCpu = cpu;
        ++m_ticks;
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The processor time the thread spent in its longest turn: on a busy
    // machine a turn also holds the time the thread waited to run.
    double longestCpuMs() const { return m_longestCpu; }
    // How often the watch has seen the loop turn.
    qint64 ticks() const { return m_ticks; }

private:
    std::function<bool()> m_watching;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpu = 0;
    qint64 m_ticks = 0;
};

} // namespace folvia::bench
