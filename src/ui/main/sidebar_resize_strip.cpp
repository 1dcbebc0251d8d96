// SPDX-License-Identifier: MIT
#include <ui/main/sidebar_resize_strip.h>

#include <QMouseEvent>

namespace folvia::ui {

// Turns a left-button drag into a series of horizontal steps: a press stores the pointer's x, each
// move emits the distance since the last one, and a release ends the drag.
SidebarResizeStrip::SidebarResizeStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarResizeStrip"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kWidth);
}

void SidebarResizeStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_lastX = event->globalPosition().x();
    event->accept();
}

void SidebarResizeStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    // Global, because local coordinates would shift as the strip moves with the sidebar's edge.
    const double x = event->globalPosition().x();
    const double dx = x - m_lastX;
    m_lastX = x;
    event->accept();
    if (dx != 0)
        emit dragged(dx);
}

void SidebarResizeStrip::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

} // namespace folvia::ui
