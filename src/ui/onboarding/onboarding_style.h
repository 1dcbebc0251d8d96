// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace folvia::ui {

// A label that shows its text as typed (never as rich text), in the font,
// coloured from the palette key (the fallback when the palette lacks it).
// applyKeyedColours colours it again after a theme change.
QLabel *keyedLabel(const QString &text, const QFont &font, const QString &colourKey, QColor fallback = QColor());

// An icon-font glyph (by its ligature name) as a keyed label.
QLabel *iconLabel(const QString &glyph, int pixelSize, const QString &colourKey, QColor fallback = QColor());

// Colours every keyed label below root from the current palette.
void applyKeyedColours(QWidget *root);

// The red of error texts and borders when the palette has no "errorForeground".
inline constexpr QRgb kErrorForegroundFallback = 0xFFF44336;

} // namespace folvia::ui
