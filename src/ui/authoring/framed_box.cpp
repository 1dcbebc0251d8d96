// SPDX-License-Identifier: MIT
#include "framed_box.h"

#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

// Draws a rounded frame, with an optional fill, from four settings; each setter stores its value
// and calls update(), so the change shows at the next paintEvent.
FramedBox::FramedBox(QWidget *parent) : QWidget(parent)
{
    m_border.setKey(QStringLiteral("settingsDialogBorder"), QColor::fromRgba(kThemeColorFallback));
}

void FramedBox::setBorderColor(ThemedColor colour)
{
    m_border = std::move(colour);
    update();
}

void FramedBox::setBorderWidth(qreal width)
{
    m_width = width;
    update();
}

void FramedBox::setFill(std::optional<ThemedColor> fill)
{
    m_fill = std::move(fill);
    update();
}

void FramedBox::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void FramedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so half its width must fit inside the widget: a width of 3
    // insets each side by 1.5, and the frame is not clipped.
    const qreal inset = m_width / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    if (m_fill)
        painter.fillPath(shape, m_fill->resolve());
    painter.setPen(QPen(m_border.resolve(), m_width));
    painter.drawPath(shape);
}

} // namespace folvia::ui
