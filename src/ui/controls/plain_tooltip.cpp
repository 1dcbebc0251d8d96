// SPDX-License-Identifier: MIT
#include "plain_tooltip.h"

namespace folvia::ui {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace folvia::ui
