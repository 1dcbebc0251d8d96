// SPDX-License-Identifier: MIT
#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace folvia::ui {

// A surface that reports a primary-button drag as steps of pointer movement
// (in global coordinates, so the grip may move with the pointer).
class DragGrip : public QWidget {
    Q_OBJECT
public:
    explicit DragGrip(QWidget *parent = nullptr);

    std::function<void()> onBegin;
    std::function<void(QPointF delta)> onStep;
    std::function<void()> onEnd;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF m_last;
    bool m_pressed = false;
};

} // namespace folvia::ui
