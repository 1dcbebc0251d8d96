// SPDX-License-Identifier: MIT
#include "pill_label.h"

namespace folvia::ui {

// Builds a label whose text colour goes through the palette and whose padding goes through the
// contents margins, while fill and border sit in a face for the style, so changing those needs an
// explicit repaint.
PillLabel::PillLabel(qreal radius, QWidget *parent) : QLabel(parent)
{
    m_face.look = ControlLook::pill;
    m_face.radius = radius;
    m_face.fill = ThemedColor(Qt::transparent);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTextColor(Qt::white);
    setPadding(6, 2);
}

void PillLabel::setTextColor(QColor colour)
{
    // Works on a copy of the label's palette, so its other colour roles are kept.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void PillLabel::setFillColor(QColor colour)
{
    m_face.fill = ThemedColor(colour);
    update();
}

void PillLabel::setBorderColor(QColor colour)
{
    m_face.border = ThemedColor(colour);
    update();
}

void PillLabel::setPadding(int horizontal, int vertical)
{
    setContentsMargins(horizontal, vertical, horizontal, vertical);
}

} // namespace folvia::ui
