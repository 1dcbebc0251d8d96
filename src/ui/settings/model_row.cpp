// SPDX-License-Identifier: MIT
#include "model_row.h"

#include <ui/controls/control_style.h>
#include <ui/controls/plain_tooltip.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

namespace {

constexpr int kBoxSize = 16;
constexpr int kPadding = 10;
constexpr qreal kInactiveOpacity = 0.5;

} // namespace

ModelRow::ModelRow(QString model, QWidget *parent) : QWidget(parent), m_model(std::move(model))
{
    setFixedHeight(kHeight);
    setFont(controlFont(13));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
}

void ModelRow::setTicked(bool ticked)
{
    if (m_ticked == ticked)
        return;
    m_ticked = ticked;
    update();
}

void ModelRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QRect ModelRow::boxRect() const
{
    return QRect(kPadding, (height() - kBoxSize) / 2, kBoxSize, kBoxSize);
}

QSize ModelRow::sizeHint() const
{
    return QSize(kPadding * 3 + kBoxSize + fontMetrics().horizontalAdvance(m_model), kHeight);
}

void ModelRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_active)
        painter.setOpacity(kInactiveOpacity);
    if (m_active && m_hovered) {
        QPainterPath hover;
        hover.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(hover, paletteColor(u"settingsDialogHoverBackground"));
    }
    const QColor accent = paletteColor(u"settingsDialogSelectedTab");
    const QColor text = paletteColor(u"settingsDialogText");
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 3, 3);
    if (m_ticked) {
        painter.fillPath(boxPath, accent);
        QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF points[] = {box.topLeft() + QPointF(3.5, 8), box.topLeft() + QPointF(6.5, 11),
                                  box.topLeft() + QPointF(12, 4.5)};
        painter.drawPolyline(points, 3);
    } else {
        painter.setPen(QPen(withOpacity(text, 0.6), 1.5));
        painter.drawPath(boxPath);
    }
    painter.setPen(text);
    const QRect textRect(boxRect().right() + kPadding, 0, width() - boxRect().right() - 2 * kPadding, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_model, Qt::ElideRight, textRect.width()));
}

void ModelRow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = m_active && event->button() == Qt::LeftButton;
    event->accept();
}

void ModelRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && m_active && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    event->accept();
    if (!tap)
        return;
    if (boxRect().adjusted(-4, -4, 4, 4).contains(event->pos()))
        emit boxTapped(!m_ticked);
    else
        emit rowTapped();
}

void ModelRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void ModelRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void ModelRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateToolTip();
}

void ModelRow::updateToolTip()
{
    // Only an id cut short needs the tooltip; ids come from the server.
    const int room = width() - boxRect().right() - 2 * kPadding;
    setToolTip(fontMetrics().horizontalAdvance(m_model) > room ? plainToolTip(m_model) : QString());
}

} // namespace folvia::ui
