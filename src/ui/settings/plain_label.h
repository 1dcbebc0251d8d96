// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QLabel;
class QWidget;

namespace folvia::ui {

// A word-wrapped, left-aligned label that shows its text as typed (never as
// rich text), in the given font.
QLabel *makePlainLabel(const QString &text, const QFont &font, QWidget *parent);

void setLabelColour(QLabel *label, const QColor &colour);

// Colours each label that names a palette key in its "paletteKey" property
// with that key's colour of the current theme.
void colourKeyedLabels(const QList<QLabel *> &labels);

} // namespace folvia::ui
