// SPDX-License-Identifier: MIT
#include "inline_markdown_text.h"

#include <QEvent>
#include <QPainter>

namespace folvia::ui {

// Shows marked-up text through a layout that is built when first needed and kept together with the
// width it was made for. Changing the text, the line limit or the font drops it through
// invalidate, while a new colour just repaints. Size queries build layouts of their own, because
// they ask about widths other than the current one.
InlineMarkdownText::InlineMarkdownText(QString text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void InlineMarkdownText::setText(QString text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    invalidate();
}

void InlineMarkdownText::setMaxLines(int maxLines)
{
    m_maxLines = std::max(1, maxLines);
    invalidate();
}

void InlineMarkdownText::setTextColor(QColor colour)
{
    m_colour = colour;
    update();
}

void InlineMarkdownText::invalidate()
{
    m_layout.reset();
    m_layoutWidth = -1;
    // The size hints depend on the same inputs as the layout, so the parent layout has to ask for
    // them again.
    updateGeometry();
    update();
}

const InlineMarkdownLayout &InlineMarkdownText::currentLayout() const
{
    const int w = std::max(1, width());
    // A resize leaves the old layout in place; the width comparison here is what replaces it.
    if (!m_layout || m_layoutWidth != w) {
        m_layout = std::make_unique<InlineMarkdownLayout>(m_text, font(), w, m_maxLines);
        m_layoutWidth = w;
    }
    return *m_layout;
}

QSize InlineMarkdownText::sizeHint() const
{
    // One very wide line gives the unwrapped size. A text with a line break is measured as its
    // first line plus the ellipsis.
    const InlineMarkdownLayout single(m_text, font(), 100000, 1);
    const int lineHeight = fontMetrics().height();
    return QSize(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(single.shownText()))) + 1,
                 std::max(lineHeight, static_cast<int>(std::ceil(single.height()))));
}

int InlineMarkdownText::heightForWidth(int width) const
{
    const InlineMarkdownLayout layout(m_text, font(), std::max(1, width), m_maxLines);
    return static_cast<int>(std::ceil(layout.height()));
}

void InlineMarkdownText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    const QColor colour = m_colour.isValid() ? m_colour : palette().color(QPalette::WindowText);
    currentLayout().paint(painter, QPointF(0, 0), colour);
}

void InlineMarkdownText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        invalidate();
}

void InlineMarkdownText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

} // namespace folvia::ui
