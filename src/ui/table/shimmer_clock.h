// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace folvia::ui {

// The one animation tick of the table's placeholders: every shimmering cell
// reads its phase from here, and a tick asks the page to repaint just those
// cells. Runs only while something shimmers.
class ShimmerClock : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1500;
    static constexpr int kTickMs = 33;

    explicit ShimmerClock(QObject *parent = nullptr);

    // 0 to 1 across one sweep.
    qreal phase() const;
    void setRunning(bool running);
    bool isRunning() const { return m_timer.isActive(); }

signals:
    void tick();

private:
    QTimer m_timer;
    QElapsedTimer m_elapsed;
};

} // namespace folvia::ui
