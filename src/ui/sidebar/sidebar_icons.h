// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace folvia::ui {

// The sidebar's small glyphs, drawn as paths so they need no icon font and
// stay sharp at any scale. Each is centred in the square of the given size
// around the rectangle's centre.
void paintDisclosureArrow(QPainter &painter, const QRectF &box, const QColor &color, bool open);
void paintFolderIcon(QPainter &painter, const QRectF &box, const QColor &color);
void paintSettingsIcon(QPainter &painter, const QRectF &box, const QColor &color);
void paintSidebarToggleIcon(QPainter &painter, const QRectF &box, const QColor &color);

} // namespace folvia::ui
