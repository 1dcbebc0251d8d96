// SPDX-License-Identifier: MIT
#include "icon_button.h"

#include "control_style.h"

#include "plain_tooltip.h"

#include <QEvent>

namespace folvia::ui {

IconButton::IconButton(QString glyph, int pixelSize, QWidget *parent) : QToolButton(parent)
{
    m_face.look = ControlLook::iconButton;
    m_face.glyph = std::move(glyph);
    m_face.glyphSize = pixelSize;
    m_face.ink = QColor(Qt::white);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The button can be reached with the Tab key, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No tooltip is set yet, so the first name comes from the glyph; event() renames the button
    // once a tooltip arrives.
    nameForAccessibility();
}

void IconButton::setGlyph(QString glyph)
{
    m_face.glyph = std::move(glyph);
    nameForAccessibility();
    update();
}

void IconButton::setColor(QColor colour)
{
    m_face.ink.setFixed(colour);
    update();
}

void IconButton::setColorKey(QString key, QColor fallback)
{
    m_face.ink.setKey(std::move(key), fallback);
    update();
}

QColor IconButton::color() const
{
    return m_face.ink.resolve();
}

QSize IconButton::sizeHint() const
{
    // The glyph's square is the whole size, and the fixed policy set in the constructor keeps
    // layouts from stretching it.
    return QSize(m_face.glyphSize, m_face.glyphSize);
}

bool IconButton::event(QEvent *event)
{
    // Qt sends this event after the tooltip has changed, so toolTip() already returns the new text
    // here.
    if (event->type() == QEvent::ToolTipChange)
        nameForAccessibility();
    return QToolButton::event(event);
}

void IconButton::nameForAccessibility()
{
    setAccessibleName(iconControlName(toolTip(), m_face.glyph));
}

QString iconControlName(const QString &toolTip, const QString &glyph)
{
    if (!toolTip.isEmpty())
        return toolTipPlainText(toolTip);
    QString words = glyph;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    // An empty glyph has no first character to raise, and the name stays empty.
    if (!words.isEmpty())
        words[0] = words[0].toUpper();
    return words;
}

} // namespace folvia::ui
