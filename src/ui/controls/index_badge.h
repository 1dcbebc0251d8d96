// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace folvia::ui {

// What the index marker in front of a row's title shows.
struct IndexBadge {
    enum class Look {
        blank,      // no sources: an empty space
        checking,   // "Checking index status..."
        indexed,    // "AI Indexed"
        notIndexed, // "Not AI Indexed"
        building,   // vectors are being built: a turning ring
    };
    Look look = Look::blank;
    // Where the ring is in its turn, 0 to 1.
    qreal phase = 0.0;
};

inline constexpr int kIndexBadgeSize = 16;

// The tooltip of the marker; empty for a blank one and the ring.
QString indexBadgeToolTip(const IndexBadge &badge);
// Paints the marker centred in box (16 by 16).
void paintIndexBadge(QPainter &painter, const QRect &box, const IndexBadge &badge);

} // namespace folvia::ui
