// SPDX-License-Identifier: MIT
#include "spinner.h"

#include "control_style.h"

#include <QPainter>

namespace folvia::ui {

// Paints a three-quarter arc and turns it with a timer. Showing the widget starts the timer unless
// animations are frozen, and hiding it stops it. Each tick only moves the angle and asks for a
// repaint, in which the colour is resolved afresh.
Spinner::Spinner(QWidget *parent) : QWidget(parent), m_colour(palette().color(QPalette::WindowText))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Eight degrees every 16 ms make a full turn in 45 ticks, about 0.72 s.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::setColor(ThemedColor colour)
{
    m_colour = std::move(colour);
    update();
}

void Spinner::setStrokeWidth(qreal width)
{
    m_strokeWidth = width;
    update();
}

void Spinner::setDiameter(int diameter)
{
    m_diameter = diameter;
    updateGeometry();
    update();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!animationsFrozen())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the ring, so half the stroke lies outside it: in a 16 px square with
    // stroke 2, the ring is 14 wide, starts at 1 and stays unclipped.
    const qreal side = std::min(width(), height()) - m_strokeWidth;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(m_colour.resolve(), m_strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt angles are in sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, -m_angle * 16, 270 * 16);
}

} // namespace folvia::ui
