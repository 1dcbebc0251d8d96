// SPDX-License-Identifier: MIT
#include "plain_tooltip.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace folvia::ui {

// Wraps plain text in an escaped paragraph for a tooltip and turns such a tooltip back into text,
// losing only white space at the ends.
QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString toolTipPlainText(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = toolTip;
    // Tags go before the entities are decoded; otherwise angle brackets typed in the text itself
    // would be removed as tags.
    text.remove(tags);
    // toHtmlEscaped writes these four; &amp; last, so "&amp;lt;" stays "&lt;".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.trimmed();
}

} // namespace folvia::ui
