// SPDX-License-Identifier: MIT
#include "link_button.h"

#include <ui/theme/palette.h>

namespace folvia::ui {

LinkButton::LinkButton(const QString &text, QString colourKey, QWidget *parent) : QPushButton(text, parent)
{
    m_face.look = ControlLook::link;
    m_face.ink = ThemedColor::fromKey(std::move(colourKey), QColor::fromRgba(kThemeColorFallback));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    // The text alone, with room for the focus mark around it.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 6, metrics.height() + 6);
}

} // namespace folvia::ui
