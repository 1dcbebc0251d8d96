// SPDX-License-Identifier: MIT
#include "toggle_chip.h"

#include "icon_button.h"

#include <QEvent>

namespace folvia::ui {

// Sets up a flat icon button whose glyph and colour sit in a face for the style, and passes each
// click to the stored callback if there is one. The accessible name is made from the tooltip and
// the glyph, and made again when the tooltip changes. Enter and leave events keep the hover flag.
ToggleChip::ToggleChip(QString glyph, QColor colour, QString tooltip, std::function<void()> onTap, QWidget *parent)
    : QToolButton(parent), m_onTap(std::move(onTap))
{
    m_face.look = ControlLook::toggleChip;
    m_face.glyph = std::move(glyph);
    m_face.glyphSize = kIconSize;
    // color() dereferences the fill without a check, so it must hold a value from here on.
    m_face.fill = ThemedColor(colour);
    setAutoRaise(true);
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the chip, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(iconControlName(toolTip(), m_face.glyph));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

void ToggleChip::setColor(QColor colour)
{
    m_face.fill = ThemedColor(colour);
    update();
}

void ToggleChip::setGlyph(QString glyph)
{
    m_face.glyph = std::move(glyph);
    update();
}

void ToggleChip::setPadding(int padding)
{
    m_padding = padding;
    // Padding is part of the size hint, so the layout must ask again; the default 4 gives a side
    // of 15 + 8 + 2 = 25.
    updateGeometry();
}

QSize ToggleChip::sizeHint() const
{
    // The icon plus padding, and the 1 px border on each side.
    const int side = kIconSize + 2 * m_padding + 2;
    return QSize(side, side);
}

bool ToggleChip::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTipChange)
        setAccessibleName(iconControlName(toolTip(), m_face.glyph));
    else if (event->type() == QEvent::Enter)
        m_hovered = true;
    else if (event->type() == QEvent::Leave)
        m_hovered = false;
    return QToolButton::event(event);
}

} // namespace folvia::ui
