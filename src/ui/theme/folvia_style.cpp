// SPDX-License-Identifier: MIT
#include <ui/theme/folvia_style.h>

#include <ui/theme/color_math.h>
#include <ui/theme/control_face.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/palette.h>
#include <ui/theme/style_looks.h>

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace folvia::ui {

namespace {

// Paints and measures the program's widgets on top of Fusion. Each override picks out the cases it
// handles itself, by element kind or by the ControlLook that controlFaceOf reports for the widget,
// and leaves the rest to QProxyStyle. Measuring and painting must agree: sizeFromContents reserves
// the menu margins that drawMenuItem lays its text out in, and drawScrollBar asks subControlRect
// for the slider rectangle instead of working out its own. Palette keys are looked up while
// painting, so a repaint is enough to show new colours.
constexpr int kScrollBarExtent = 10;
constexpr int kScrollBarSliderMin = 24;
constexpr int kToolTipFrame = 4;
constexpr int kMenuVMargin = 4;
constexpr int kMenuItemLeft = 16;
constexpr int kMenuItemRight = 20;
constexpr int kMenuItemPadY = 6;
constexpr int kMenuShortcutGap = 32;
constexpr int kMenuSeparatorHeight = 9;
constexpr int kMenuBarItemPadX = 10;
constexpr int kMenuBarItemPadY = 4;

using style_looks::keyColor;

ControlLook lookOf(const QWidget *widget)
{
    return widget ? controlFaceOf(widget).look : ControlLook::none;
}

void drawMenuItem(const QStyleOptionMenuItem &item, QPainter *painter)
{
    painter->save();
    const QRect r = item.rect;
    // A separator is a one-pixel line, inset by 8 on both sides. This branch leaves early, so it
    // has to restore the painter itself.
    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        const int y = r.center().y();
        painter->fillRect(QRect(r.left() + 8, y, r.width() - 16, 1), keyColor(u"contextMenuDivider"));
        painter->restore();
        return;
    }
    const bool enabled = item.state & QStyle::State_Enabled;
    // A disabled item gets no highlight even while it is the current one.
    const bool selected = enabled && (item.state & QStyle::State_Selected);
    if (selected)
        painter->fillRect(r, keyColor(u"contextMenuItemHover"));
    painter->setPen(enabled ? keyColor(u"contextMenuText") : keyColor(u"dimmedText"));
    painter->setFont(item.font);
    QString text = item.text;
    QString shortcut;
    // Qt hands over the label and shortcut as one string with a tab between them: "Open\tCtrl+O"
    // becomes "Open" and "Ctrl+O". Without a tab the shortcut stays empty.
    if (const auto tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    // Label and shortcut share this rectangle, one aligned left and the other right. They stay
    // apart because sizeFromContents adds the shortcut's width and a gap to the item.
    const QRect textRect = r.adjusted(kMenuItemLeft, 0, -kMenuItemRight, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text);
    if (!shortcut.isEmpty())
        painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shortcut);
    // The arrow is centred in a 16-pixel box inside the 20-pixel right margin, so it cannot run
    // into the label or shortcut.
    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        painter->drawText(QRect(r.right() - kMenuItemRight + 2, r.top(), kMenuItemRight - 4, r.height()),
                          Qt::AlignCenter, QStringLiteral("\u203A"));
    }
    painter->restore();
}

void drawMenuBarItem(const QStyleOptionMenuItem &item, QPainter *painter)
{
    painter->save();
    painter->fillRect(item.rect, keyColor(u"sideBarBackground"));
    const bool enabled = item.state & QStyle::State_Enabled;
    // The highlight goes over the bar colour filled above, for a selected item as well as a
    // pressed one.
    if (enabled && (item.state & (QStyle::State_Selected | QStyle::State_Sunken)))
        painter->fillRect(item.rect, keyColor(u"contextMenuItemHover"));
    painter->setPen(enabled ? keyColor(u"text") : keyColor(u"dimmedText"));
    painter->setFont(item.font);
    painter->drawText(item.rect, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, item.text);
    painter->restore();
}

void drawScrollBar(const QStyleOptionSlider &bar, QPainter *painter, const QStyle *style, const QWidget *widget)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(bar.rect, keyColor(u"scrollbarTrack", Qt::transparent));
    // Going through the style rather than calling scrollBarPart directly gives the slider already
    // mirrored for right-to-left layouts, the same rectangle that mouse handling gets.
    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider, widget);
    // With nothing to scroll, scrollBarPart returns a slider as long as the bar; no handle is
    // drawn then, only the track.
    if (slider.isValid() && bar.maximum > bar.minimum) {
        // The handle lights up only when the slider itself is the active part, not when the
        // pointer is over the groove beside it.
        const bool hot = (bar.activeSubControls & QStyle::SC_ScrollBarSlider) &&
                         (bar.state & (QStyle::State_MouseOver | QStyle::State_Sunken));
        // One pixel off each side leaves 8 of the bar's 10 pixels, so the corner radius of 4 makes
        // fully round ends.
        const QRectF handle = QRectF(slider).adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(handle, 4, 4);
        painter->fillPath(path, hot ? keyColor(u"scrollbarThumbHover") : keyColor(u"scrollbarThumb"));
    }
    painter->restore();
}

// The scroll bar has no arrow buttons: the groove is the whole bar.
QRect scrollBarPart(const QStyleOptionSlider &bar, QStyle::SubControl part)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const QRect r = bar.rect;
    const int length = horizontal ? r.width() : r.height();
    int sliderLength = length;
    // The slider takes the page's share of the whole content. For a 200-pixel bar with range 900
    // and page 100 that is 100 * 200 / 1000 = 20, raised to the minimum of 24. When maximum equals
    // minimum it keeps the full length.
    if (bar.maximum != bar.minimum) {
        // Widened to 64 bits first: both the difference of two ints and the page times the length
        // could overflow an int.
        const qint64 range = qint64(bar.maximum) - bar.minimum;
        sliderLength = int((qint64(bar.pageStep) * length) / (range + bar.pageStep));
        if (sliderLength < kScrollBarSliderMin || range > INT_MAX / 2)
            sliderLength = kScrollBarSliderMin;
        // A bar shorter than the minimum gets a slider of its own length, so the travel passed
        // below is never negative on its account.
        sliderLength = std::min(sliderLength, length);
    }
    // Maps the value onto the pixels the slider can travel. In the example above the travel is 200
    // - 24 = 176, so position 450 of 0 to 900 starts at 88. An upside-down bar counts from the
    // other end.
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - sliderLength, bar.upsideDown);
    const auto span = [&](int from, int size) {
        return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                          : QRect(r.left(), r.top() + from, r.width(), size);
    };
    // The page areas and the slider tile the groove without gaps: 0 to 88, 88 to 112 and 112 to
    // 200 in the same example. A change to one span has to be matched in its neighbours, or clicks
    // fall between parts.
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        return r;
    case QStyle::SC_ScrollBarSlider:
        return span(start, sliderLength);
    case QStyle::SC_ScrollBarSubPage:
        return span(0, start);
    case QStyle::SC_ScrollBarAddPage:
        return span(start + sliderLength, length - start - sliderLength);
    default:
        // The arrow buttons end up here; an empty rectangle gives them no area to draw or press.
        return QRect();
    }
}

// The menu bar's and tool bars' extension arrow ("more"), drawn as a double
// chevron in the text colour of the mode it is painted in. Qt's own is a
// picture whose loading probes every image plugin at the first menu bar.
class ExtensionArrowEngine final : public QIconEngine {
public:
    explicit ExtensionArrowEngine(Qt::Orientation orientation) : m_orientation(orientation) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at each paint instead of being kept in the engine, so the arrow follows a change of
        // the application palette.
        const QPalette palette = QGuiApplication::palette();
        const QColor ink = mode == QIcon::Disabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                                                   : palette.color(QPalette::Active, QPalette::WindowText);
        // Everything scales with the shorter side, so the arrow keeps its proportions in a
        // rectangle that is not square.
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, std::max<qreal>(1.0, side / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // Two chevrons pointing right, turned to point down for a vertical bar.
        painter->translate(QPointF(rect.center()) + QPointF(1, 1));
        if (m_orientation == Qt::Vertical)
            painter->rotate(90);
        const qreal arm = side / 5;
        // With a side of 20 the arm is 4, and the two chevrons sit 2.4 to the left and right of
        // the centre, each 4 wide and 8 high.
        for (const qreal at : {-0.12, 0.12}) {
            const qreal x = side * at;
            QPainterPath chevron;
            chevron.moveTo(x - arm / 2, -arm);
            chevron.lineTo(x + arm / 2, 0);
            chevron.lineTo(x - arm / 2, arm);
            painter->drawPath(chevron);
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        // A new QPixmap has undefined contents, so it must be cleared before the antialiased
        // strokes are blended in.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }

    // The orientation is the engine's only state, so a new engine with the same orientation is a
    // full copy.
    QIconEngine *clone() const override { return new ExtensionArrowEngine(m_orientation); }

private:
    Qt::Orientation m_orientation;
};

} // namespace

// QProxyStyle takes ownership of the Fusion style passed to it, so nothing here deletes it.
FolviaStyle::FolviaStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("folvia"));
}

void FolviaStyle::drawFocusMark(QPainter *painter, const QRectF &box, qreal radius)
{
    style_looks::focusMark(painter, box, radius);
}

void FolviaStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        // Our looks draw their own mark; stock widgets show Fusion's place
        // for it in our mark, and only while focus moves by keyboard.
        if (lookOf(widget) == ControlLook::none && keyboardFocusVisible())
            style_looks::focusMark(painter, QRectF(option->rect), 3);
        // Returns whether or not a mark was drawn; falling through would let Fusion paint its own
        // focus frame as well.
        return;
    case PE_PanelTipLabel: {
        painter->save();
        painter->fillRect(option->rect, option->palette.color(QPalette::ToolTipBase));
        painter->setPen(keyColor(u"contextMenuBorder"));
        // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle's right and
        // bottom. Without the adjustment those two edges would fall outside the tip; the menu
        // frame below needs the same.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    case PE_PanelLineEdit:
        if (lookOf(widget) == ControlLook::field) {
            style_looks::fieldBox(painter, *option, hasFieldError(widget));
            return;
        }
        break;
    // The field box painted for PE_PanelLineEdit brings its own border, so a second frame is
    // suppressed for fields.
    case PE_FrameLineEdit:
        if (lookOf(widget) == ControlLook::field)
            return;
        break;
    case PE_PanelMenu:
        painter->fillRect(option->rect, keyColor(u"contextMenuBackground"));
        return;
    case PE_FrameMenu:
        painter->save();
        painter->setPen(keyColor(u"contextMenuBorder"));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    case PE_PanelMenuBar:
        painter->fillRect(option->rect, keyColor(u"sideBarBackground"));
        return;
    // The corner between two scroll bars is left unpainted, so whatever lies beneath it stays
    // visible.
    case PE_PanelScrollAreaCorner:
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FolviaStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    switch (element) {
    case CE_PushButton:
    case CE_CheckBox:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // drawButtonLook reports whether it drew the button. On false the control falls
            // through to Fusion, which must not happen after something has been painted.
            if (style_looks::drawButtonLook(painter, *button, controlFaceOf(widget)))
                return;
        }
        break;
    case CE_ShapedFrame: {
        const ControlFace face = controlFaceOf(widget);
        // A field of several lines arrives as a shaped frame, not as a line edit panel, and gets
        // the same box and error state here.
        if (face.look == ControlLook::field) {
            style_looks::fieldBox(painter, *option, hasFieldError(widget));
            return;
        }
        if (face.look == ControlLook::pill) {
            // A frame's rectangle is its contents rectangle grown by the
            // frame width; the pill fills the whole label, padding included.
            QStyleOption whole(*option);
            // Without a widget the option's own rectangle is kept.
            if (widget)
                whole.rect = widget->rect();
            style_looks::pill(painter, whole, face);
            return;
        }
        break;
    }
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            drawMenuItem(*item, painter);
            return;
        }
        break;
    case CE_MenuBarItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            drawMenuBarItem(*item, painter);
            return;
        }
        break;
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, keyColor(u"sideBarBackground"));
        return;
    // The areas around the items are filled with the panel's colour so that the menu shows no
    // seams.
    case CE_MenuEmptyArea:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
        painter->fillRect(option->rect, keyColor(u"contextMenuBackground"));
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void FolviaStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                     const QWidget *widget) const
{
    if (control == CC_ToolButton) {
        const ControlFace face = controlFaceOf(widget);
        const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        // The cast gives null for an option of another type, which then goes to Fusion. For all
        // three tool button looks, the button's own text stands in as the glyph when the face
        // names none.
        if (tool && face.look == ControlLook::iconButton) {
            style_looks::iconButton(painter, *tool, face.glyph.isEmpty() ? tool->text : face.glyph, face);
            return;
        }
        if (tool && face.look == ControlLook::toggleChip) {
            style_looks::toggleChip(painter, *tool, face.glyph.isEmpty() ? tool->text : face.glyph, face);
            return;
        }
        if (tool && face.look == ControlLook::sourceChip) {
            style_looks::sourceChip(painter, *tool, face.glyph.isEmpty() ? tool->text : face.glyph, face);
            return;
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            // Passes this style along, so the slider rectangle comes from the subControlRect
            // override below.
            drawScrollBar(*bar, painter, this, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int FolviaStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    // The same minimum that scrollBarPart applies; the reported metric and the drawn slider should
    // change together.
    case PM_ScrollBarSliderMin:
        return kScrollBarSliderMin;
    case PM_ToolTipLabelFrameWidth:
        return kToolTipFrame;
    case PM_MenuVMargin:
        return kMenuVMargin;
    // With no side margin, the highlight of an item runs right up to the menu's border.
    case PM_MenuHMargin:
        return 0;
    // Leaves room for the one-pixel border drawn for PE_FrameMenu.
    case PM_MenuPanelWidth:
        return 1;
    // Zero margins and spacing let the menu bar's items touch, so their fills leave no gaps; the
    // air around each label comes from sizeFromContents.
    case PM_MenuBarPanelWidth:
    case PM_MenuBarVMargin:
    case PM_MenuBarHMargin:
    case PM_MenuBarItemSpacing:
        return 0;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect FolviaStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                  const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // scrollBarPart works from left to right, and visualRect mirrors its result for
        // right-to-left layouts. Parts of a vertical bar span the full width, so mirroring leaves
        // them in place.
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return visualRect(bar->direction, bar->rect, scrollBarPart(*bar, subControl));
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect FolviaStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    switch (element) {
    case SE_CheckBoxClickRect:
    case SE_CheckBoxIndicator:
    case SE_CheckBoxFocusRect:
        // A switch is all indicator: any press on it toggles.
        if (lookOf(widget) == ControlLook::switchToggle)
            return option->rect;
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize FolviaStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    switch (type) {
    case CT_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            // Only the height is fixed; drawMenuItem puts the line in the middle of these 9
            // pixels.
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(size.width(), kMenuSeparatorHeight);
            // The gap is added only if the menu reserves a shortcut column. A 100 by 16 label with
            // a 40-pixel shortcut gives 16 + 100 + 72 + 20 = 208 wide and 16 + 12 = 28 high.
            const int shortcut = item->reservedShortcutWidth > 0 ? item->reservedShortcutWidth + kMenuShortcutGap : 0;
            return QSize(kMenuItemLeft + size.width() + shortcut + kMenuItemRight, size.height() + 2 * kMenuItemPadY);
        }
        break;
    case CT_MenuBarItem:
        // The padding is all the space a label gets, since drawMenuBarItem centres the text in the
        // item's rectangle: 40 by 16 becomes 60 by 24.
        return QSize(size.width() + 2 * kMenuBarItemPadX, size.height() + 2 * kMenuBarItemPadY);
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int FolviaStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_ToolTipLabel_Opacity:
        // 255 is fully opaque.
        return 255;
    case SH_ScrollBar_Transient:
        // Keeps scroll bars in the layout at all times, in place of overlay bars that fade out.
        return 0;
    case SH_LineEdit_PasswordCharacter:
        // The bullet on every platform (some styles draw a larger dot).
        return 0x2022;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon FolviaStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
        // QIcon takes ownership of the engine, so each call can hand out a new one.
        return QIcon(new ExtensionArrowEngine(Qt::Horizontal));
    case SP_ToolBarVerticalExtensionButton:
        return QIcon(new ExtensionArrowEngine(Qt::Vertical));
    default:
        break;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace folvia::ui
