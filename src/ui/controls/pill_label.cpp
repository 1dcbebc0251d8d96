// SPDX-License-Identifier: MIT
#include "pill_label.h"

#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

PillLabel::PillLabel(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void PillLabel::setTextColor(QColor colour)
{
    m_textColour = colour;
    update();
}

void PillLabel::setFillColor(QColor colour)
{
    m_fillColour = colour;
    update();
}

void PillLabel::setPadding(int horizontal, int vertical)
{
    m_padX = horizontal;
    m_padY = vertical;
    updateGeometry();
}

QSize PillLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text) + 2 * m_padX, metrics.height() + 2 * m_padY);
}

void PillLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF box(rect());
    const qreal radius = std::min(m_radius, box.height() / 2.0);
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, m_fillColour);
    painter.setPen(m_textColour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace folvia::ui
