// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/control_face.h>
#include <ui/theme/palette.h>

#include <QRectF>

class QPainter;
class QStyleOption;
class QStyleOptionButton;
class QWidget;

// The looks FolviaStyle draws, one function each. Internal to the style.
namespace folvia::ui::style_looks {

// A colour of the current palette, or the fallback.
QColor keyColor(QStringView name, const QColor &fallback = QColor::fromRgba(kThemeColorFallback));

// The mark of keyboard focus: a ring in "focusBorder" with a thin ring of the
// window colour inside it, so it shows on a blue fill too.
void focusMark(QPainter *painter, const QRectF &box, qreal radius);
// Whether the option's control has focus that came from the keyboard.
bool showsFocus(const QStyleOption &option);

// Controls drawn from a button option (a QPushButton, QToolButton or QCheckBox).
void pushButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void iconButton(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face);
void toggleChip(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face);
void switchToggle(QPainter *painter, const QStyleOptionButton &option);
void settingsTab(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void credentialsButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void updateChip(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void colorSwatch(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void menuEntry(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void segment(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void dropdown(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void link(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void flatButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void sourceChip(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face);
void toolbarButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
void row(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);
// Dispatches a button option to the look's function; false for a look that
// is not drawn from a button option.
bool drawButtonLook(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face);

// The field box: fill, border, and the focus and error states.
void fieldBox(QPainter *painter, const QStyleOption &option, bool error);
// A pill's rounded fill (its text is the label's own).
void pill(QPainter *painter, const QStyleOption &option, const ControlFace &face);

// Sizes and places shared with the style's metrics.
inline constexpr qreal kFieldRadius = 6;

} // namespace folvia::ui::style_looks
