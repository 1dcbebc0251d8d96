// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/themed_color.h>

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

namespace folvia::ui {

// Which of the program's looks the style draws on a stock widget.
enum class ControlLook {
    none,              // the widget as Fusion draws it, in the theme's colours
    pushButton,        // a QPushButton: the rounded gradient button
    iconButton,        // a QToolButton: a bare icon glyph
    toggleChip,        // a QToolButton: an icon in a faint box of its colour
    switchToggle,      // a QCheckBox: a rounded track with a knob
    settingsTab,       // a QPushButton: icon and label, filled while selected
    credentialsButton, // a QPushButton: icon and label, outlined or accent-filled
    updateChip,        // a QPushButton: raised pill with icon and label
    colorSwatch,       // a QPushButton: a colour circle
    menuEntry,         // a QPushButton: icon, label and check mark of an in-window menu
    segment,           // a QPushButton: one choice of a segmented control
    dropdown,          // a QPushButton: a bare value with an expand icon
    link,              // a QPushButton: link-coloured text, underlined while hovered
    flatButton,        // a QPushButton: an icon and a label in the ink colour, no box
    sourceChip,        // a QToolButton: an icon in a thin frame of its colour, faint while disabled
    toolbarButton,     // a QPushButton: the table toolbar's outlined or filled button
    field,             // a QLineEdit or QPlainTextEdit: the rounded field box
    pill,              // a QLabel: text on a rounded fill
    row,               // a QPushButton whose content is its children: a list row
};

// What the style needs to draw a control beyond its option: colours, an icon
// glyph, a selected state. Colours may be palette keys, read at paint time.
struct ControlFace {
    ControlLook look = ControlLook::none;
    // The fill: a push button's colour (none: the blue gradient), a chip's or
    // a swatch's colour, a toolbar button's accent, a row's hover fill.
    std::optional<ThemedColor> fill;
    // A push button's fill while disabled, and its layer while pressed.
    std::optional<QColor> disabledFill;
    std::optional<QColor> pressedLayer;
    // A push button's neutral border in place of the blue one.
    bool neutralBorder = false;
    // A row's border.
    std::optional<ThemedColor> border;
    // The label's and icon's colour, where the look lets the widget choose.
    ThemedColor ink;
    // An icon-font ligature shown before the label (or alone), and its size.
    QString glyph;
    int glyphSize = 0;
    // A selected tab or segment, the current swatch, a checked menu entry,
    // a set-up credentials button.
    bool selected = false;
    // The corner radius, where the look lets the widget choose (a pill).
    qreal radius = 0;
    // A segment on its control's sliding thumb: the part of the segment the
    // thumb covers now, in the segment's coordinates. The label takes the
    // selected ink there and its own ink elsewhere, so that it reads at every
    // step of the slide.
    std::optional<QRectF> thumb;
    // Shown with a spinner in place of its icon: the control draws that
    // spinner as a child, the style leaves the room free.
    bool busy = false;
    // A toolbar button's state, as its animations stand. Filled, it is the
    // three-stop diagonal gradient with a white label that rises while
    // hovered; outlined, its frame turns from the border colour to the
    // accent (`fill`) while hovered or active.
    struct Toolbar {
        bool filled = false;
        QColor gradient[3];
        int labelSize = 13;
        qreal hover = 0;    // 0..1 towards the hovered look
        qreal active = 0;   // 0..1 towards the active frame
        qreal iconSwap = 1; // the incoming icon's scale; the outgoing one is 1 - iconSwap
        qreal iconAngle = 0;
    } toolbar;
};

// The fixed colours of the push button variants and of a field in error.
inline constexpr QRgb kPrimaryGradientTop = 0xFF277DFF;    // (39, 125, 255)
inline constexpr QRgb kPrimaryGradientBottom = 0xFF0165FF; // (1, 101, 255)
inline constexpr QRgb kButtonBorderBlue = 0xFF0067FF;      // (0, 103, 255)
inline constexpr QRgb kDangerRed = 0xFFFF3B30;             // (255, 59, 48)
inline constexpr QRgb kFieldErrorRed = 0xFFF44336;         // (244, 67, 54)

// The field box's padding around its text: a field's text margins (one line)
// or viewport margins (several lines), inside the box the style draws.
inline constexpr int kFieldPadX = 12;
inline constexpr int kFieldPadY = 8;

// The drop-down face's padding, the gap before its expand icon, and the icon.
inline constexpr int kDropdownPadX = 8;
inline constexpr int kDropdownPadY = 4;
inline constexpr int kDropdownGap = 4;
inline constexpr int kDropdownIcon = 12;

// A widget that tells the style its face. The style asks at every paint, so
// the face may follow the widget's state.
class StyledControl {
public:
    virtual ~StyledControl() = default;
    virtual ControlFace controlFace() const = 0;
};

// A look for a stock widget that needs no data of its own (a field, a pill).
void setControlLook(QWidget *widget, ControlLook look);
// A field's error state: the field box is drawn with the error border.
void setFieldError(QWidget *widget, bool error);
bool hasFieldError(const QWidget *widget);

// The face the style draws on `widget`: its own when it is a StyledControl,
// else the look set on it (none when there is neither).
ControlFace controlFaceOf(const QWidget *widget);

} // namespace folvia::ui
