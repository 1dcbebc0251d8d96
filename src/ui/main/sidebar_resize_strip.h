// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::ui {

// The transparent strip across the sidebar's right edge that resizes it.
// It reports each horizontal drag movement.
class SidebarResizeStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 10;

    explicit SidebarResizeStrip(QWidget *parent = nullptr);

signals:
    void dragged(double dx);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_dragging = false;
    double m_lastX = 0;
};

} // namespace folvia::ui
