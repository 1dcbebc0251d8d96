// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

#include <functional>

#include <ui/theme/color_math.h>
#include <ui/theme/palette.h>
#include <ui/theme/themed_color.h>

class QScrollArea;
class QWidget;

namespace folvia::ui {

// The few look-ups the shared controls make at paint time, in one place: a
// colour of the current palette by key (the fallback when the key is absent),
// the interface font and the icon font.
QColor paletteColor(QStringView key, const QColor &fallback = QColor::fromRgba(kThemeColorFallback));
QFont controlFont(int pixelSize, int weight = 400);

// Colours the widget's text (QPalette::WindowText) now and again after every
// change of theme, from the key of the current palette or, when the palette
// has no such key, the fallback. A colour set once at construction would keep
// the theme it was built in.
void setTextColorKey(QWidget *widget, QString key, QColor fallback = QColor::fromRgba(kThemeColorFallback));
// The same with a colour worked out at each change of theme.
void setTextColor(QWidget *widget, std::function<QColor()> colour);

// The colour of an error or warning text: "errorForeground" where the palette
// has it, else the palette's "errorText", which reads on the program's grounds.
QColor errorTextColor();
QFont controlIconFont(int pixelSize);

// Lets a stock scroll area, text field or scroll content show the painted
// control beneath it: no background or frame of its own (call before it is
// shown).
void markTransparent(QWidget *w);

// Sets the content of a scroll area prepared as transparent. QScrollArea
// gives its content an opaque fill, which this takes away again.
void setTransparentContent(QScrollArea *area, QWidget *content);

// The common set-up of a scroll area inside a painted control: transparent
// (see markTransparent), no frame, the content as wide as the viewport and
// never a horizontal scroll bar.
void prepareTransparentScrollArea(QScrollArea *area);

// Whether FOLVIA_FREEZE_ANIMATIONS is set: animated controls then stay on
// their first frame. Read once per process.
bool animationsFrozen();

} // namespace folvia::ui
