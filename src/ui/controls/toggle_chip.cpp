// SPDX-License-Identifier: MIT
#include "toggle_chip.h"

#include "control_style.h"

#include <QPainter>
#include <QPainterPath>

namespace folvia::ui {

ToggleChip::ToggleChip(QString glyph, QColor colour, QString tooltip, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_colour(colour), m_onTap(std::move(onTap))
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFont(controlIconFont(kIconSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void ToggleChip::setColor(QColor colour)
{
    m_colour = colour;
    update();
}

void ToggleChip::setGlyph(QString glyph)
{
    m_glyph = std::move(glyph);
    update();
}

void ToggleChip::setPadding(int padding)
{
    m_padding = padding;
    updateGeometry();
}

QSize ToggleChip::sizeHint() const
{
    // The icon plus padding, and the 1 px border on each side.
    const int side = kIconSize + 2 * m_padding + 2;
    return QSize(side, side);
}

void ToggleChip::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void ToggleChip::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void ToggleChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(shape, withOpacity(m_colour, m_hovered ? 0.15 : 0.1));
    painter.setPen(QPen(withOpacity(m_colour, m_hovered ? 0.5 : 0.3), 1.0));
    painter.drawPath(shape);
    painter.setPen(withOpacity(m_colour, m_hovered ? 1.0 : 0.8));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_glyph);
}

} // namespace folvia::ui
