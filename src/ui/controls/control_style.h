// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

class QWidget;

namespace folvia::ui {

// The few look-ups the shared controls make at paint time, in one place: a
// colour of the current palette by key (the fallback when the key is absent),
// the interface font and the icon font.
QColor paletteColor(QStringView key, const QColor &fallback = QColor(0xFF9E9E9E));
QFont controlFont(int pixelSize, int weight = 400);
QFont controlIconFont(int pixelSize);

// Lets the application stylesheet draw a stock scroll area or text field
// without a background or frame of its own (call before it is shown).
void markTransparent(QWidget *w);

// c with its alpha multiplied by opacity.
QColor withOpacity(QColor c, qreal opacity);

} // namespace folvia::ui
