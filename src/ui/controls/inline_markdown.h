// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace folvia::ui {

// One run of inline mark-up: plain text, **bold**, `code`, _italic_ or a
// [text](target) link. Links are shown, never followed.
struct InlineSpan {
    enum class Kind { plain, bold, code, italic, link };
    Kind kind = Kind::plain;
    QString text;
    QString target; // links only

    bool operator==(const InlineSpan &) const = default;
};

// Splits text into spans, left to right. At each position bold, code, italic
// and link are tried in that order, each taking the shortest inner text that
// closes it; mark-up never spans a line break (LF, CR, U+2028, U+2029).
// Text that opens mark-up without closing it stays as typed.
QList<InlineSpan> parseInlineMarkdown(const QString &text);

// The spans of a text laid out in a width, at most maxLines lines, the last
// one cut with an ellipsis when the text does not fit. Table cells paint with
// it directly; InlineMarkdownText is the widget over it.
class InlineMarkdownLayout {
public:
    InlineMarkdownLayout(const QString &text, const QFont &font, qreal width, int maxLines);
    // The same over spans already split (one plain span shows a text as typed).
    InlineMarkdownLayout(const QList<InlineSpan> &spans, const QFont &font, qreal width, int maxLines);

    qreal height() const { return m_height; }
    int lineCount() const;
    bool isElided() const { return m_elided; }
    // The text as shown (mark-up removed, "…" where it was cut).
    QString shownText() const;
    const QList<QTextLayout::FormatRange> &formats() const { return m_formats; }

    void paint(QPainter &painter, QPointF topLeft, const QColor &colour) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QList<QTextLayout::FormatRange> m_formats;
    qreal m_height = 0;
    bool m_elided = false;
};

} // namespace folvia::ui
