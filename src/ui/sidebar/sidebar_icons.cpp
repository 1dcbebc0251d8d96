// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_icons.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace folvia::ui {

namespace {

// The glyph's square: the largest square centred in the box.
QRectF square(const QRectF &box)
{
    // The shorter side decides: a box 14 wide and 32 high gives a 14 by 14 square that starts 9
    // below the box's top.
    const qreal side = std::min(box.width(), box.height());
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

} // namespace

// Draws a chevron on a grid of 14 units, scaled by u. Open, it runs through (3.5, 5.25), (7, 8.75)
// and (10.5, 5.25) and points down; closed, the coordinates are swapped and it points right.
void paintDisclosureArrow(QPainter &painter, const QRectF &box, const QColor &color, bool open)
{
    const QRectF s = square(box);
    const qreal u = s.width() / 14.0;
    QPainterPath path;
    if (open) {
        path.moveTo(s.left() + 3.5 * u, s.top() + 5.25 * u);
        path.lineTo(s.center().x(), s.top() + 8.75 * u);
        path.lineTo(s.right() - 3.5 * u, s.top() + 5.25 * u);
    } else {
        path.moveTo(s.left() + 5.25 * u, s.top() + 3.5 * u);
        path.lineTo(s.left() + 8.75 * u, s.center().y());
        path.lineTo(s.left() + 5.25 * u, s.bottom() - 3.5 * u);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath would also fill the open chevron as a triangle if a brush were set.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Fills one outline on a grid of 24 units: a body from (2, 6) to (22, 20) with a tab rising 2
// units above its left part, so the whole shape spans 4 to 20 and is centred vertically.
void paintFolderIcon(QPainter &painter, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    const qreal u = s.width() / 24.0;
    const QRectF body(s.left() + 2 * u, s.top() + 6 * u, 20 * u, 14 * u);
    QPainterPath path;
    path.moveTo(body.left(), body.top() - 1 * u);
    // Qt counts angles anticlockwise, so the sweep of -90 runs clockwise, from the left edge to
    // the top. The other corners follow in the same direction, and each arc starts where the line
    // before it ends.
    path.arcTo(QRectF(body.left(), body.top() - 2 * u, 2 * u, 2 * u), 180, -90);
    path.lineTo(body.left() + 7 * u, body.top() - 2 * u);
    path.lineTo(body.left() + 9 * u, body.top());
    path.lineTo(body.right() - 1 * u, body.top());
    path.arcTo(QRectF(body.right() - 2 * u, body.top(), 2 * u, 2 * u), 90, -90);
    path.lineTo(body.right(), body.bottom() - 1 * u);
    path.arcTo(QRectF(body.right() - 2 * u, body.bottom() - 2 * u, 2 * u, 2 * u), 0, -90);
    path.lineTo(body.left() + 1 * u, body.bottom());
    path.arcTo(QRectF(body.left(), body.bottom() - 2 * u, 2 * u, 2 * u), 270, -90);
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

// Builds the gear from 16 equal angular steps that alternate between the outer and the inner
// radius. In a box of 16 the radii are 7.36 and 5.44, and the hole's is 2.4.
void paintSettingsIcon(QPainter &painter, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    const QPointF c = s.center();
    const qreal outer = s.width() * 0.46;
    const qreal inner = s.width() * 0.34;
    constexpr int teeth = 8;
    QPainterPath gear;
    for (int i = 0; i < teeth * 2; ++i) {
        // Each step covers 22.5 degrees around its middle, so step 0 runs from -11.25 to 11.25.
        // The next step starts at the same angle on the other radius, and the line between them
        // forms the side of a tooth.
        const qreal a0 = (i - 0.5) * std::numbers::pi / teeth;
        const qreal a1 = (i + 0.5) * std::numbers::pi / teeth;
        const qreal r = (i % 2 == 0) ? outer : inner;
        const QPointF p0(c.x() + r * std::cos(a0), c.y() + r * std::sin(a0));
        const QPointF p1(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    const qreal hole = s.width() * 0.15;
    gear.addEllipse(c, hole, hole);
    // With the odd-even rule the ellipse inside the outline stays unfilled, whichever way either
    // path runs.
    gear.setFillRule(Qt::OddEvenFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(gear);
    painter.restore();
}

void paintSidebarToggleIcon(QPainter &painter, const QRectF &box, const QColor &color)
{
    const QRectF s = square(box);
    const qreal u = s.width() / 16.0;
    const QRectF frame = s.adjusted(1.5 * u, 2.5 * u, -1.5 * u, -2.5 * u);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.3 * u));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 2 * u, 2 * u);
    painter.drawLine(QPointF(frame.left() + 5 * u, frame.top()), QPointF(frame.left() + 5 * u, frame.bottom()));
    painter.restore();
}

} // namespace folvia::ui
