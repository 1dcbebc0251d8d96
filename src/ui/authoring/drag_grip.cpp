// SPDX-License-Identifier: MIT
#include "drag_grip.h"

#include <QMouseEvent>

namespace folvia::ui {

DragGrip::DragGrip(QWidget *parent) : QWidget(parent)
{
}

void DragGrip::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Both fields are set before onBegin runs, so the first step is measured from the press point.
    m_last = event->globalPosition();
    m_pressed = true;
    if (onBegin)
        onBegin();
}

void DragGrip::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    const QPointF now = event->globalPosition();
    // Movement since the previous event, not since the press: global x 100, 104, 109 reports steps
    // of 4 and then 5.
    const QPointF delta = now - m_last;
    m_last = now;
    if (onStep)
        onStep(delta);
}

void DragGrip::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    m_pressed = false;
    if (onEnd)
        onEnd();
}

} // namespace folvia::ui
