// SPDX-License-Identifier: MIT
#include <ui/theme/style_looks.h>

#include <ui/theme/color_math.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace folvia::ui::style_looks {

namespace {

// Paints the button looks, the field box, the pill and the focus mark from a style option
// (rectangle, state, text) and a ControlFace (colours, glyph, sizes). drawButtonLook picks the
// painter by the face's look and returns false for looks that are no button. Each look works
// inside a PaintScope, so its pen, font, clip and opacity do not leak to the caller. The button
// looks draw from back to front and finish with the focus mark, so that nothing covers it. Named
// colours are looked up during the paint and nothing is kept between calls.
constexpr qreal kButtonRadius = 5.0;
constexpr QRgb kIdleTabIcon = 0xFF8E8E93; // (142, 142, 147)

bool enabled(const QStyleOption &option)
{
    return option.state & QStyle::State_Enabled;
}

bool down(const QStyleOption &option)
{
    return option.state & QStyle::State_Sunken;
}

// A disabled control never counts as hovered, so callers need not test both.
bool hovered(const QStyleOption &option)
{
    return (option.state & QStyle::State_MouseOver) && enabled(option);
}

QPainterPath rounded(const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// An icon glyph, then the label, centred together in `box`.
void glyphAndLabel(QPainter *painter, const QRect &box, const QString &glyph, int glyphSize, int gap,
                   const QString &label, const QFont &labelFont)
{
    // Both widths are needed before anything is drawn. In a box 100 wide with a 16 pixel glyph, a
    // gap of 6 and a label 40 wide, the pair starts at (100 - 22 - 40) / 2 = 19 and the label at
    // 41. Without a glyph the gap goes too, and the label is centred alone.
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
    const int glyphWidth = glyph.isEmpty() ? 0 : glyphSize + gap;
    const int left = box.left() + (box.width() - glyphWidth - labelWidth) / 2;
    if (!glyph.isEmpty()) {
        painter->setFont(iconFont(glyphSize));
        painter->drawText(QRect(left, box.top(), glyphSize, box.height()), Qt::AlignCenter, glyph);
    }
    painter->setFont(labelFont);
    // The two spare pixels keep a last letter that reaches past its advance from being cut. As the
    // text is left-aligned, they do not move it.
    painter->drawText(QRect(left + glyphWidth, box.top(), labelWidth + 2, box.height()),
                      Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
}

// Saves the painter and turns on antialiasing for one look.
class PaintScope {
public:
    // The painter must outlive the scope. Restoring in the destructor covers every way out of a
    // look.
    explicit PaintScope(QPainter *painter) : m_painter(painter)
    {
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing);
        m_painter->setRenderHint(QPainter::TextAntialiasing);
    }
    ~PaintScope() { m_painter->restore(); }
    // A copy would restore twice for one save and undo the caller's own state.
    PaintScope(const PaintScope &) = delete;
    PaintScope &operator=(const PaintScope &) = delete;

private:
    QPainter *m_painter;
};

} // namespace

// The fallback is returned when the current palette lacks the key, and also while no theme state
// is current, because the palette is then empty.
QColor keyColor(QStringView name, const QColor &fallback)
{
    return currentPalette().color(name, fallback);
}

// Focus gained by mouse is not marked here: the widget must have focus, be enabled, and the focus
// must be in its keyboard-visible state.
bool showsFocus(const QStyleOption &option)
{
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Enabled) && keyboardFocusVisible();
}

void focusMark(QPainter *painter, const QRectF &box, qreal radius)
{
    PaintScope scope(painter);
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its line. Inset by 1, the 2 pixel ring covers 0 to 2 pixels from the
    // edge; inset by 2.5, the 1 pixel ring covers 2 to 3. They touch without overlapping, and the
    // whole mark stays inside the box.
    const QRectF outer = box.adjusted(1, 1, -1, -1);
    painter->setPen(QPen(keyColor(u"focusBorder", QColor(0xFF0078D4)), 2.0));
    // The radius shrinks with the inset to keep the corners parallel, 5 becoming 4 here and 2.5
    // for the inner ring. It is held at 0 for boxes with square corners.
    painter->drawRoundedRect(outer, std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    const QRectF inner = box.adjusted(2.5, 2.5, -2.5, -2.5);
    // The inner ring, in the background colour, sets the mark off from a fill of similar colour. A
    // box up to 7 pixels wide or high has no room for it.
    if (inner.width() > 2 && inner.height() > 2) {
        painter->setPen(QPen(keyColor(u"background", Qt::white), 1.0));
        painter->drawRoundedRect(inner, std::max(0.0, radius - 2.5), std::max(0.0, radius - 2.5));
    }
}

void pushButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const bool on = enabled(option);
    // This factor halves the strength of the shadow, the default gradient and the blue border when
    // the button is disabled.
    const qreal k = on ? 1.0 : 0.5;
    // Room for the hairline shadow below the shape.
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -1.0);
    const QPainterPath shape = rounded(box, kButtonRadius);
    const QColor ink = face.ink.isValid() ? face.ink.resolve() : QColor(Qt::white);

    const QColor shadow = withOpacity(Qt::black, 0.4 * k);
    // An enabled fill covers the shadow except for the sliver that sticks out 0.3 below. A
    // disabled fill can be translucent and would let a filled shadow show through, so only its
    // outline is drawn.
    if (on) {
        painter->fillPath(shape.translated(0, 0.3), shadow);
    } else {
        painter->setPen(QPen(shadow, 0.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
    }

    // An enabled fill is kept dark (or light) enough for its label to read;
    // a disabled button is drawn as it is, at half strength.
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    // A face without a fill gets the primary gradient. Each end is adjusted to the ink by itself,
    // since the label lies over both.
    if (!face.fill) {
        QColor top = QColor::fromRgba(kPrimaryGradientTop);
        QColor bottom = QColor::fromRgba(kPrimaryGradientBottom);
        if (on) {
            top = fillForInk(top, ink);
            bottom = fillForInk(bottom, ink);
        }
        fill.setColorAt(0, withOpacity(top, k));
        fill.setColorAt(1, withOpacity(bottom, k));
    } else if (on) {
        // The 0.9 handed to fillForInk is the opacity of the lower gradient stop, where the fill
        // is at its weakest behind the label.
        const QColor colour = fillForInk(face.fill->resolve(), ink, 0.9);
        fill.setColorAt(0, colour);
        fill.setColorAt(1, withOpacity(colour, 0.9));
    } else {
        // A disabled fill given by the face is taken as it is; otherwise one is derived from the
        // normal fill.
        const QColor base = face.disabledFill ? *face.disabledFill : withOpacity(face.fill->resolve(), 0.5);
        fill.setColorAt(0, base);
        fill.setColorAt(1, withOpacity(base, 0.9));
    }
    painter->fillPath(shape, fill);

    // The pressed layer goes over the finished fill but under the border and label, which keep
    // their strength. A disabled button does not react even if its state says sunken.
    if (on && down(option))
        painter->fillPath(shape, face.pressedLayer ? *face.pressedLayer : withOpacity(Qt::black, 0.06));

    if (face.neutralBorder) {
        painter->setPen(QPen(withOpacity(Qt::black, 0.1), 0.5));
    } else {
        QLinearGradient border(box.topLeft(), box.bottomLeft());
        border.setColorAt(0, withOpacity(QColor::fromRgba(kButtonBorderBlue), 0.21 * k));
        border.setColorAt(1, withOpacity(QColor::fromRgba(kButtonBorderBlue), 0.1 * k));
        painter->setPen(QPen(QBrush(border), 0.5));
    }
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);

    // The margin is 1 above and 4 below, which lifts the centred text by 1.5 pixels. In a button
    // 30 high the label area is 25 high and its middle lies at 13.5 instead of 15.
    const QRect label = option.rect.adjusted(8, 1, -8, -4);
    painter->save();
    // Wrapped text can need more height than there is, and the clip keeps it off the border. The
    // inner save and restore end the clip before the focus mark, which lies outside the label
    // area.
    painter->setClipRect(label);
    painter->setPen(ink);
    painter->drawText(label, Qt::AlignCenter | Qt::TextWordWrap, option.text);
    painter->restore();

    if (showsFocus(option))
        focusMark(painter, box, kButtonRadius);
}

void iconButton(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face)
{
    PaintScope scope(painter);
    // An invalid ink means the face sets none, and the widget's palette decides.
    QColor colour = face.ink.isValid() ? face.ink.resolve() : option.palette.color(QPalette::ButtonText);
    // Disabled is tested before pressed, so a control that is both looks disabled.
    if (!enabled(option))
        colour = withOpacity(colour, 0.4);
    else if (down(option))
        colour = withOpacity(colour, 0.6);
    painter->setPen(colour);
    // The glyph is a ligature name that turns into one icon only in the icon font. Without a size
    // of its own it fills the button's height.
    painter->setFont(iconFont(face.glyphSize > 0 ? face.glyphSize : option.rect.height()));
    painter->drawText(option.rect, Qt::AlignCenter, glyph);
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), 4);
}

void toggleChip(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face)
{
    PaintScope scope(painter);
    const QColor colour = face.fill ? face.fill->resolve() : QColor(Qt::gray);
    const bool hover = hovered(option);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = rounded(box, 4);
    // The painter's opacity multiplies with the colours' own alpha: for an opaque colour, the 0.1
    // fill of a disabled chip ends up at 0.05. It applies to everything drawn after it.
    if (!enabled(option))
        painter->setOpacity(0.5);
    painter->fillPath(shape, withOpacity(colour, hover ? 0.15 : 0.1));
    painter->setPen(QPen(withOpacity(colour, hover ? 0.5 : 0.3), 1.0));
    painter->drawPath(shape);
    painter->setPen(withOpacity(colour, hover ? 1.0 : 0.8));
    painter->setFont(iconFont(face.glyphSize > 0 ? face.glyphSize : 15));
    painter->drawText(option.rect, Qt::AlignCenter, glyph);
    if (showsFocus(option))
        focusMark(painter, box, 4);
}

void switchToggle(QPainter *painter, const QStyleOptionButton &option)
{
    PaintScope scope(painter);
    if (!enabled(option))
        painter->setOpacity(0.5);
    const QRectF track = QRectF(option.rect).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    // This look takes its position from the button's checked state and receives no face, so a
    // selected flag set there has no effect.
    const bool checked = option.state & QStyle::State_On;
    const QColor on = keyColor(u"primary", QColor(0xFF007AFF));
    const QColor off = withOpacity(keyColor(u"grayText"), 0.5);
    // The track and the knob are filled without an outline, as a pen would widen both by half its
    // width.
    painter->setPen(Qt::NoPen);
    painter->setBrush(checked ? on : off);
    painter->drawRoundedRect(track, radius, radius);
    // The knob keeps 2 pixels from the track on every side. For a rectangle 40 by 22 the track
    // runs from 1 to 39 and is 20 high, so the knob is 16 wide and starts at 3 when off and at 39
    // - 2 - 16 = 21 when on.
    const qreal knob = track.height() - 4;
    const qreal x = checked ? track.right() - 2 - knob : track.left() + 2;
    painter->setBrush(QColor(Qt::white));
    painter->drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), option.rect.height() / 2.0);
}

void settingsTab(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    // Set before any drawing, this fades the whole tab while pressed, its focus mark included.
    if (down(option))
        painter->setOpacity(0.4);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = keyColor(u"settingsDialogSelectedTab");
    if (face.selected)
        painter->fillPath(rounded(box, 8), fill);
    // The ink is worked out from the fill actually used, so icon and label stay readable when a
    // palette changes the selected tab's colour.
    const QColor selectedInk = readableTextOn(fill, Qt::white);
    const QColor iconColour = face.selected ? selectedInk : QColor::fromRgba(kIdleTabIcon);
    const QColor labelColour = face.selected ? selectedInk : keyColor(u"settingsDialogText");

    const int glyphSize = face.glyphSize > 0 ? face.glyphSize : 18;
    // The icon is centred vertically, 12 pixels from the left. In a tab 160 by 40 at x = 0 with an
    // 18 pixel glyph it covers x 12 to 29 and starts at y 11.
    const QRect icon(option.rect.left() + 12, option.rect.top() + (option.rect.height() - glyphSize) / 2, glyphSize,
                     glyphSize);
    painter->setFont(iconFont(glyphSize));
    painter->setPen(iconColour);
    painter->drawText(icon, Qt::AlignCenter, face.glyph);

    // QRect::right() is the last pixel inside, not the edge. With the icon ending at 29 in a tab
    // 160 wide, the label starts at 41 and is 159 - 29 - 19 = 111 wide, which leaves 8 pixels free
    // on the right.
    const QRect label(icon.right() + 12, option.rect.top(), option.rect.right() - icon.right() - 19,
                      option.rect.height());
    painter->setFont(appFont(14, face.selected ? 600 : 500));
    painter->setPen(labelColour);
    // The elision measures with the painter's current font, so the label font must be set first.
    // The selected weight is wider and can shorten a text that fits otherwise.
    painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(option.text, Qt::ElideRight, label.width()));
    if (showsFocus(option))
        focusMark(painter, box, 8);
}

void credentialsButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    // The widget's own font is kept for the label, because the icon font replaces it on the
    // painter below.
    const QFont labelFont = painter->font();
    if (down(option))
        painter->setOpacity(0.4);
    const QRectF frame = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = rounded(frame, 6);
    const QColor accent = keyColor(u"settingsDialogSelectedTab");
    QColor ink;
    if (face.selected) {
        // The dark palette has no sidebar colour: the button is then outlined only.
        painter->fillPath(path, keyColor(u"settingsDialogSidebarBackground", Qt::transparent));
        painter->setPen(QPen(keyColor(u"settingsDialogBorder"), 1));
        ink = keyColor(u"settingsDialogText");
    } else {
        // The accent is drawn opaque: at the faded strength the white
        // label would not read on a light dialog.
        const QColor fill = fillForInk(accent, Qt::white);
        painter->fillPath(path, fill);
        // The outline keeps the accent as the palette gives it, while the fill may have been
        // adjusted for the white label.
        painter->setPen(QPen(accent, 1));
        ink = Qt::white;
    }
    painter->drawPath(path);
    painter->setPen(ink);
    constexpr int kPadding = 10;
    constexpr int kGap = 5;
    const int glyphSize = face.glyphSize > 0 ? face.glyphSize : 14;
    painter->setFont(iconFont(glyphSize));
    const QRect icon(option.rect.left() + kPadding, option.rect.top() + (option.rect.height() - glyphSize) / 2,
                     glyphSize, glyphSize);
    painter->drawText(icon, Qt::AlignCenter, face.glyph);
    painter->setFont(labelFont);
    // With a 14 pixel glyph in a button 120 wide, the icon covers 10 to 23 and the label starts at
    // 23 + 1 + 5 = 29. Its width of 119 - 23 - 5 - 10 = 81 ends it at 109, which leaves the same
    // padding of 10 on the right.
    painter->drawText(QRect(icon.right() + 1 + kGap, option.rect.top(),
                            option.rect.right() - icon.right() - kGap - kPadding, option.rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, option.text);
    if (showsFocus(option))
        focusMark(painter, frame, 6);
}

void updateChip(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    constexpr int kPadX = 12;
    constexpr int kBodyHeight = 32;
    constexpr int kIconSide = 18;
    constexpr int kGap = 8;
    constexpr qreal kRadius = 16.0;
    constexpr int kShadow = 2;
    // The body's height is fixed and does not follow the widget's. It ends at 31.5 and its shadow
    // 2 pixels lower at 33.5, so the widget needs a height of 34 to show both whole.
    const QRectF body(option.rect.left() + 0.5, option.rect.top() + 0.5, option.rect.width() - 1.0, kBodyHeight - 1.0);
    // The shadow is drawn first: the body then covers all of it but the lower rim.
    painter->fillPath(rounded(body.translated(0, kShadow), kRadius),
                      withOpacity(keyColor(u"shadowColor", Qt::black), 0.35));

    // The chip's colour is translucent: what shows is that colour over the
    // window, which the white label must read on.
    QColor fill = face.fill ? face.fill->resolve() : QColor(Qt::red);
    fill = composite(fill, option.palette.color(QPalette::Window));
    // A pressed chip is usually under the pointer as well, so pressed is tested first.
    if (down(option))
        fill = fill.darker(115);
    else if (hovered(option))
        fill = fill.lighter(108);
    // The adjustment for the white label comes last, because the hover step lightens the fill and
    // could undo it.
    painter->fillPath(rounded(body, kRadius), fillForInk(fill, Qt::white));

    painter->setPen(Qt::white);
    // A busy chip leaves the icon's place empty. The label's position does not depend on the icon,
    // so the text does not jump when the busy state changes.
    if (!face.busy && !face.glyph.isEmpty()) {
        painter->setFont(iconFont(kIconSide));
        painter->drawText(QRectF(option.rect.left() + kPadX, option.rect.top(), kIconSide, kBodyHeight),
                          Qt::AlignCenter, face.glyph);
    }
    painter->setFont(appFont(13, 500));
    // The label starts at 12 + 18 + 8 = 38. In a chip 200 wide it gets 200 - 24 - 18 - 8 = 150
    // pixels and ends 12 before the edge. An ampersand in the text marks the mnemonic and is not
    // drawn itself.
    painter->drawText(QRectF(option.rect.left() + kPadX + kIconSide + kGap, option.rect.top(),
                             option.rect.width() - kPadX * 2 - kIconSide - kGap, kBodyHeight),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.text);
    if (showsFocus(option))
        focusMark(painter, body, kRadius);
}

void colorSwatch(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const qreal border = face.selected ? 2.0 : 1.0;
    QColor ring(Qt::white);
    // An alpha of 77 is about 30 percent, so an unselected ring is both thinner and fainter.
    if (!face.selected)
        ring.setAlpha(77);
    // The inset of half the pen width keeps the stroke inside the widget: a ring 2 wide is inset
    // by 1, a ring 1 wide by 0.5.
    const QRectF circle = QRectF(option.rect).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter->setBrush(face.fill ? face.fill->resolve() : QColor(Qt::gray));
    painter->setPen(QPen(ring, border));
    painter->drawEllipse(circle);
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), option.rect.width() / 2.0);
}

void menuEntry(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QRect r = option.rect;
    // Keyboard focus lights the row like the pointer does, so moving through the menu by keys
    // looks the same.
    if (hovered(option) || showsFocus(option))
        painter->fillRect(r, keyColor(u"settingsDialogHoverBackground", Qt::transparent));
    QColor colour = keyColor(u"foreground");
    if (!enabled(option))
        colour = withOpacity(colour, 0.4);
    painter->setPen(colour);
    painter->setFont(iconFont(18));
    painter->drawText(QRect(r.left() + 8, r.top(), 22, r.height()), Qt::AlignCenter, face.glyph);
    painter->setFont(appFont(13));
    // The label's width leaves room for the check mark whether or not there is one, so labels are
    // cut at the same place in every entry. In a row 200 wide the label covers 38 to 167 and the
    // check mark 170 to 191.
    painter->drawText(QRect(r.left() + 38, r.top(), r.width() - 70, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      option.text);
    if (face.selected) {
        // The label has changed the painter's font, and the check mark is a ligature that needs
        // the icon font again.
        painter->setFont(iconFont(18));
        painter->drawText(QRect(r.right() - 29, r.top(), 22, r.height()), Qt::AlignCenter, QStringLiteral("check"));
    }
    if (showsFocus(option))
        focusMark(painter, QRectF(r), 4);
}

void segment(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QFont labelFont = painter->font();
    // Either source is enough: the flag in the face or the button's own checked state.
    const bool selected = face.selected || (option.state & QStyle::State_On);
    const QRectF box = QRectF(option.rect).adjusted(1, 1, -1, -1);
    // Without a fill of its own the segment lies on its control's sliding
    // thumb, in the selected tab's colour.
    const QColor under = face.fill ? face.fill->resolve() : keyColor(u"settingsDialogSelectedTab");
    // Only a segment with its own fill paints a background; filling here without one would cover
    // the thumb.
    if (selected && face.fill)
        painter->fillPath(rounded(box, face.radius), under);
    const QColor onThumb = readableTextOn(under, Qt::white);
    const QColor own = face.ink.isValid() ? face.ink.resolve() : keyColor(u"themeButtonText");
    // The label may be drawn twice with different inks. Both passes go through here and so land on
    // exactly the same pixels.
    const auto label = [&](const QColor &ink) {
        painter->setPen(ink);
        glyphAndLabel(painter, option.rect, face.glyph, face.glyphSize > 0 ? face.glyphSize : 16, 6, option.text,
                      labelFont);
    };
    // Without a thumb rectangle the selection alone decides the ink.
    if (!face.thumb) {
        label(selected ? onThumb : own);
    } else {
        // While the thumb slides, the ink changes exactly at its edge: the label is drawn once
        // clipped to the part outside the thumb and once clipped to the part under it. With a
        // segment from 0 to 100 and a thumb starting at 60, letters left of 60 get the segment's
        // own ink and the rest the thumb's. The thumb must be in the same coordinates as the
        // option's rectangle.
        QPainterPath covered;
        covered.addRect(*face.thumb);
        QPainterPath uncovered;
        uncovered.addRect(QRectF(option.rect));
        // Each pass has its own save and restore, so the first clip is gone before the second is
        // set.
        painter->save();
        painter->setClipPath(uncovered.subtracted(covered));
        label(own);
        painter->restore();
        painter->save();
        painter->setClipPath(covered);
        label(onThumb);
        painter->restore();
    }
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), std::max<qreal>(face.radius, 4));
}

void dropdown(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QColor colour = hovered(option) ? keyColor(u"text") : keyColor(u"settingsDialogSecondaryText");
    const QRect content = option.rect.adjusted(kDropdownPadX, kDropdownPadY, -kDropdownPadX, -kDropdownPadY);
    // The arrow's room is taken off even when no arrow is drawn, so a busy dropdown cuts its text
    // at the same place.
    const QRect textArea = content.adjusted(0, 0, -(kDropdownGap + kDropdownIcon), 0);
    painter->setPen(colour);
    // Eliding and drawing both get the mnemonic flag; otherwise the ampersand would count towards
    // the width although it is not shown.
    painter->drawText(
        textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
        painter->fontMetrics().elidedText(option.text, Qt::ElideRight, textArea.width(), Qt::TextShowMnemonic));
    if (!face.busy) {
        painter->setFont(iconFont(kDropdownIcon));
        // The 1 makes up for QRect::right() being the last pixel inside, so that the arrow ends
        // flush with the content area.
        painter->drawText(QRect(content.right() + 1 - kDropdownIcon, content.top(), kDropdownIcon, content.height()),
                          Qt::AlignCenter, QStringLiteral("expand_more"));
    }
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), 4);
}

void link(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    QColor colour = face.ink.isValid() ? face.ink.resolve() : option.palette.color(QPalette::Link);
    if (!enabled(option))
        colour = withOpacity(colour, 0.5);
    else if (down(option))
        colour = withOpacity(colour, 0.7);
    QFont font = painter->font();
    // A disabled link is never underlined, since hovered() already leaves it out. The flag is set
    // both ways, so an underline in the widget's font does not stay when the pointer leaves.
    font.setUnderline(hovered(option));
    painter->setFont(font);
    painter->setPen(colour);
    // Inset by the focus mark's width, which rings the text.
    painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.text);
    if (showsFocus(option))
        focusMark(painter, QRectF(option.rect), 3);
}

void flatButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QFont labelFont = painter->font();
    QColor colour = face.ink.isValid() ? face.ink.resolve() : option.palette.color(QPalette::ButtonText);
    if (!enabled(option))
        colour = withOpacity(colour, 0.5);
    else if (down(option))
        colour = withOpacity(colour, 0.6);
    painter->setPen(colour);
    const QRect r = option.rect;
    int x = r.left();
    if (!face.glyph.isEmpty()) {
        const int size = face.glyphSize > 0 ? face.glyphSize : 16;
        painter->setFont(iconFont(size));
        painter->drawText(QRect(x, r.top(), size + 4, r.height()), Qt::AlignCenter, face.glyph);
        // The glyph is centred in a box 4 pixels wider than itself, and 2 more follow before the
        // text: a 16 pixel glyph puts the label at 22. Without a glyph the label starts at the
        // left edge.
        x += size + 6;
    }
    painter->setFont(labelFont);
    painter->drawText(QRect(x, r.top(), r.right() - x + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, option.text);
    if (showsFocus(option))
        focusMark(painter, QRectF(r), 4);
}

void sourceChip(QPainter *painter, const QStyleOption &option, const QString &glyph, const ControlFace &face)
{
    PaintScope scope(painter);
    const QColor colour = face.fill ? face.fill->resolve() : QColor(Qt::gray);
    const bool on = enabled(option);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The look is an outline over whatever lies behind it. Only being disabled changes its
    // strength; hover and press do not.
    painter->setPen(QPen(withOpacity(colour, on ? 0.8 : 0.3), 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(rounded(box, 5));
    painter->setPen(withOpacity(colour, on ? 1.0 : 0.3));
    painter->setFont(iconFont(face.glyphSize > 0 ? face.glyphSize : 15));
    painter->drawText(option.rect, Qt::AlignCenter, glyph);
    if (showsFocus(option))
        focusMark(painter, box, 5);
}

void toolbarButton(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    constexpr int kIcon = 18;
    constexpr int kPadding = 14;
    constexpr qreal kRise = 2.0;
    const ControlFace::Toolbar &state = face.toolbar;
    const bool on = enabled(option);
    const QRectF frame = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = face.fill ? face.fill->resolve() : keyColor(u"primary");
    QColor label = keyColor(u"text");
    // Icon and label start with separate colours, because only the icon takes the accent. The
    // filled variant gives both the same ink.
    QColor icon = accent;
    qreal lift = 0;
    QRectF markBox = frame;
    if (state.filled) {
        // The body sits kRise low at rest and rises to the top while hovered.
        lift = on ? kRise * state.hover : 0.0;
        // The body is 2 pixels shorter than the frame, so it has room to move without leaving it.
        // In a button 40 high it spans 2.5 to 39.5 at rest and 0.5 to 37.5 when the hover fraction
        // reaches 1. A disabled button stays in the low position.
        const QRectF body = frame.adjusted(0, 0, 0, -kRise).translated(0, kRise - lift);
        QLinearGradient gradient(body.topLeft(), body.bottomRight());
        gradient.setColorAt(0.0, state.gradient[0]);
        gradient.setColorAt(0.5, state.gradient[1]);
        gradient.setColorAt(1.0, state.gradient[2]);
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawRoundedRect(body, 8, 8);
        // The ink is chosen against the first gradient colour alone, so the other two should be
        // close to it in lightness.
        label = icon = readableTextOn(state.gradient[0], Qt::white);
        // Icon and label follow the body's centre.
        lift -= kRise / 2.0;
        // The focus mark has to rise with the body instead of staying on the frame.
        markBox = body;
    } else {
        const QColor rest = keyColor(u"borderColor");
        // The stronger of the two fractions wins, so an active button does not lose its accent
        // border when the pointer leaves.
        const qreal towardsAccent = on ? std::max(state.hover, state.active) : 0.0;
        // Each channel goes linearly from the resting border to the accent: 0 gives the first, 1
        // the second, 0.5 the middle. A fraction above 1 would overshoot the accent.
        const auto mix = [towardsAccent](float a, float b) { return a + (b - a) * static_cast<float>(towardsAccent); };
        const QColor edge = QColor::fromRgbF(mix(rest.redF(), accent.redF()), mix(rest.greenF(), accent.greenF()),
                                             mix(rest.blueF(), accent.blueF()), mix(rest.alphaF(), accent.alphaF()));
        painter->setPen(QPen(edge, 1));
        painter->setBrush(keyColor(u"buttonBackground", Qt::transparent));
        painter->drawRoundedRect(frame, 8, 8);
    }
    // The fading comes after both variants have chosen their colours, so it applies to either.
    if (!on) {
        label = withOpacity(label, 0.4);
        icon = withOpacity(icon, 0.4);
    }
    // A positive lift moves up. In the filled variant it is -1 at rest and 1 when fully hovered,
    // which follows the body's centre from 21 to 19 in a button 40 high. In the outlined one it
    // stays 0.
    const QRectF iconBox(option.rect.left() + kPadding, option.rect.top() + (option.rect.height() - kIcon) / 2.0 - lift,
                         kIcon, kIcon);
    // During a swap the outgoing icon shrinks while the incoming one grows.
    const qreal scales[] = {1.0 - state.iconSwap, state.iconSwap};
    painter->setPen(icon);
    painter->setFont(iconFont(kIcon));
    for (const qreal scale : scales) {
        // With the swap fraction at 0 or 1 just one pass remains, at full size. Skipping tiny
        // scales also avoids a transform that collapses to nothing.
        if (scale <= 0.01)
            continue;
        painter->save();
        // With the origin moved to the icon's centre, rotation and scaling happen around that
        // point; rotating first would swing the icon about the widget's corner. The restore gives
        // the next pass an untouched transform.
        painter->translate(iconBox.center());
        painter->rotate(state.iconAngle);
        painter->scale(scale, scale);
        painter->drawText(QRectF(-kIcon / 2.0, -kIcon / 2.0, kIcon, kIcon), Qt::AlignCenter, face.glyph);
        painter->restore();
    }
    if (!option.text.isEmpty()) {
        painter->setPen(label);
        painter->setFont(appFont(state.labelSize, 600));
        // In a button 200 wide the icon's box ends at 32, so the label starts at 38 and is 199 -
        // 32 - 6 - 14 + 5 = 152 wide. It follows the same lift as the icon.
        painter->drawText(QRectF(iconBox.right() + 6, option.rect.top() - lift,
                                 option.rect.right() - iconBox.right() - 6 - kPadding + 5, option.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, option.text);
    }
    if (showsFocus(option))
        focusMark(painter, markBox, 8);
}

void row(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The widget tells when it is lit (its own hover, a current row).
    const bool lit = face.selected || showsFocus(option);
    // The row paints only its background, border and focus mark; the option's text and the face's
    // glyph are not drawn here.
    const QPainterPath shape = rounded(box, face.radius);
    if (lit && face.fill)
        painter->fillPath(shape, face.fill->resolve());
    if (face.border) {
        painter->setPen(QPen(face.border->resolve(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
    }
    if (showsFocus(option))
        focusMark(painter, box, face.radius);
}

bool drawButtonLook(QPainter *painter, const QStyleOptionButton &option, const ControlFace &face)
{
    // The switch has no default, so a compiler that checks enumerations can point out a look added
    // without a case. False tells the caller that nothing was painted.
    switch (face.look) {
    case ControlLook::pushButton:
        pushButton(painter, option, face);
        return true;
    case ControlLook::switchToggle:
        switchToggle(painter, option);
        return true;
    case ControlLook::settingsTab:
        settingsTab(painter, option, face);
        return true;
    case ControlLook::credentialsButton:
        credentialsButton(painter, option, face);
        return true;
    case ControlLook::updateChip:
        updateChip(painter, option, face);
        return true;
    case ControlLook::colorSwatch:
        colorSwatch(painter, option, face);
        return true;
    case ControlLook::menuEntry:
        menuEntry(painter, option, face);
        return true;
    case ControlLook::segment:
        segment(painter, option, face);
        return true;
    case ControlLook::dropdown:
        dropdown(painter, option, face);
        return true;
    case ControlLook::link:
        link(painter, option, face);
        return true;
    case ControlLook::flatButton:
        flatButton(painter, option, face);
        return true;
    case ControlLook::sourceChip:
        // The button's text stands in for a missing glyph. It is drawn in the icon font, so it
        // must then be a ligature name; the icon button and the toggle chip do the same.
        sourceChip(painter, option, face.glyph.isEmpty() ? option.text : face.glyph, face);
        return true;
    case ControlLook::toolbarButton:
        toolbarButton(painter, option, face);
        return true;
    case ControlLook::row:
        row(painter, option, face);
        return true;
    case ControlLook::iconButton:
        iconButton(painter, option, face.glyph.isEmpty() ? option.text : face.glyph, face);
        return true;
    case ControlLook::toggleChip:
        toggleChip(painter, option, face.glyph.isEmpty() ? option.text : face.glyph, face);
        return true;
    case ControlLook::none:
    case ControlLook::field:
    case ControlLook::pill:
        return false;
    }
    return false;
}

void fieldBox(QPainter *painter, const QStyleOption &option, bool error)
{
    PaintScope scope(painter);
    if (!enabled(option))
        painter->setOpacity(0.5);
    // Unlike showsFocus, this does not ask whether focus came by keyboard: a field that was
    // clicked into shows its stronger border too.
    const bool focused = option.state & QStyle::State_HasFocus;
    // A focused field shows it by a stronger border in any state; an error
    // keeps its red.
    const qreal width = focused ? 2.0 : 1.0;
    // Half the border width as inset keeps the outer edge at the widget's edge in both states, so
    // the border thickens inwards and the field does not seem to grow.
    const QRectF box = QRectF(option.rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const QPainterPath shape = rounded(box, kFieldRadius);
    painter->fillPath(shape, keyColor(u"settingsDialogBackground", Qt::white));
    QColor border = keyColor(u"floatingWindowBorder");
    // The error is tested first and decides the colour; focus then still shows in the border's
    // width.
    if (error)
        border = withOpacity(QColor::fromRgba(kFieldErrorRed), 0.8);
    else if (focused)
        border = keyColor(u"focusBorder", QColor(0xFF0078D4));
    painter->setPen(QPen(border, width));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(shape);
}

void pill(QPainter *painter, const QStyleOption &option, const ControlFace &face)
{
    PaintScope scope(painter);
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is limited to half the height, so a very large value simply means round ends: a
    // pill 20 high has a box of 19 and a radius of at most 9.5.
    const qreal radius = std::min(face.radius, box.height() / 2.0);
    const QPainterPath shape = rounded(box, radius);
    painter->fillPath(shape, face.fill ? face.fill->resolve() : QColor(Qt::transparent));
    // The border is optional and is drawn over the fill's edge. This look reacts to no state and
    // has no focus mark.
    if (face.border) {
        painter->setPen(QPen(face.border->resolve(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
    }
}

} // namespace folvia::ui::style_looks
