// SPDX-License-Identifier: MIT
#include "icon_button.h"

#include "control_style.h"

#include <QPainter>

namespace folvia::ui {

IconButton::IconButton(QString glyph, int pixelSize, QWidget *parent)
    : QAbstractButton(parent), m_glyph(std::move(glyph)), m_pixelSize(pixelSize), m_colour(QColor(Qt::white))
{
    setFont(controlIconFont(pixelSize));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::setGlyph(QString glyph)
{
    m_glyph = std::move(glyph);
    update();
}

void IconButton::setColor(QColor colour)
{
    m_colour.setFixed(colour);
    update();
}

void IconButton::setColorKey(QString key, QColor fallback)
{
    m_colour.setKey(std::move(key), fallback);
    update();
}

QColor IconButton::color() const
{
    return m_colour.resolve();
}

QSize IconButton::sizeHint() const
{
    return QSize(m_pixelSize, m_pixelSize);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(isDown() ? withOpacity(color(), 0.6) : color());
    painter.drawText(rect(), Qt::AlignCenter, m_glyph);
}

} // namespace folvia::ui
