// SPDX-License-Identifier: MIT
#include "index_badge.h"

#include "control_style.h"

#include <ui/theme/fonts.h>

#include <QPainter>

namespace folvia::ui {

QString indexBadgeToolTip(const IndexBadge &badge)
{
    switch (badge.look) {
    case IndexBadge::Look::checking:
        return QStringLiteral("Checking index status...");
    case IndexBadge::Look::indexed:
        return QStringLiteral("AI Indexed");
    case IndexBadge::Look::notIndexed:
        return QStringLiteral("Not AI Indexed");
    // Both return the empty string below, which shows no tooltip.
    case IndexBadge::Look::blank:
    case IndexBadge::Look::building:
        break;
    }
    return QString();
}

void paintIndexBadge(QPainter &painter, const QRect &box, const IndexBadge &badge)
{
    if (badge.look == IndexBadge::Look::blank)
        return;
    const QColor primary = paletteColor(u"primary", QColor(0xFF007AFF));
    // Centres the marker with whole pixels: a box 40 wide and 24 high at (0, 0) puts the square at
    // (12, 4).
    const QRect square(box.left() + (box.width() - kIndexBadgeSize) / 2,
                       box.top() + (box.height() - kIndexBadgeSize) / 2, kIndexBadgeSize, kIndexBadgeSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (badge.look == IndexBadge::Look::building) {
        // A 14 by 14 ring of stroke 1.5 inside the 16 box.
        QPen pen(primary, 1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its path, so the path is 16 - 2 × 1.75 = 12.5 wide and the stroke's
        // outer edge reaches 14.
        const QRectF ring = QRectF(square).adjusted(1.75, 1.75, -1.75, -1.75);
        // drawArc counts in sixteenths of a degree, anticlockwise when positive. The minus sign
        // turns the ring clockwise as phase grows: 0.25 gives -1440, a quarter turn. The arc
        // itself spans 270 degrees, leaving a gap that makes the turning visible.
        const int start = static_cast<int>(-badge.phase * 360.0 * 16.0);
        painter.drawArc(ring, start, 270 * 16);
    } else {
        const QColor colour =
            badge.look == IndexBadge::Look::notIndexed ? withOpacity(paletteColor(u"text"), 0.3) : primary;
        painter.setPen(colour);
        painter.setFont(iconFont(kIndexBadgeSize));
        // The icon font turns this ligature name into a single glyph; with an ordinary font the
        // word itself would be drawn.
        painter.drawText(square, Qt::AlignCenter, QStringLiteral("auto_awesome"));
    }
    painter.restore();
}

} // namespace folvia::ui
