// SPDX-License-Identifier: MIT
#include <ui/table/shimmer_clock.h>

namespace folvia::ui {

// Phase comes from an elapsed timer that starts once and keeps counting, so a late tick or a
// stopped repaint timer doesn't shift the sweep.
ShimmerClock::ShimmerClock(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    m_elapsed.start();
    connect(&m_timer, &QTimer::timeout, this, &ShimmerClock::tick);
}

qreal ShimmerClock::phase() const
{
    // At 1650 ms this gives 150 / 1500 = 0.1; 1 itself is not reached.
    return static_cast<qreal>(m_elapsed.elapsed() % kPeriodMs) / kPeriodMs;
}

void ShimmerClock::setRunning(bool running)
{
    if (running && !m_timer.isActive())
        m_timer.start();
    else if (!running)
        m_timer.stop();
}

} // namespace folvia::ui
