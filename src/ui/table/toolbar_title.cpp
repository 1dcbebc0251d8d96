// SPDX-License-Identifier: MIT
#include <ui/table/toolbar_title.h>

#include <ui/controls/plain_tooltip.h>

#include <platform/text.h>

#include <algorithm>

namespace folvia::ui {

ToolbarTitle::ToolbarTitle(int maximumTextWidth, QWidget *parent) : QLabel(parent), m_maximum(maximumTextWidth)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The row may leave the width as it is, in which case no resize event follows, so the text is
// elided here as well.
void ToolbarTitle::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    updateGeometry();
    elide();
}

// Measures the full text and never the elided one, with one pixel to spare.
int ToolbarTitle::wantedWidth() const
{
    return std::min(m_maximum, fontMetrics().horizontalAdvance(m_full) + 1);
}

// QLabel's own width hint would come from the elided text, so a title once shortened would not ask
// for its room back.
QSize ToolbarTitle::sizeHint() const
{
    return QSize(wantedWidth(), QLabel::sizeHint().height());
}

QSize ToolbarTitle::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ToolbarTitle::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

// The label's text is derived from m_full each time; a text set directly on the label would be
// lost at the next resize.
void ToolbarTitle::elide()
{
    const int room = std::min(width(), m_maximum);
    QLabel::setText(platform::isolated(fontMetrics().elidedText(m_full, Qt::ElideRight, room)));
}

} // namespace folvia::ui
