// SPDX-License-Identifier: MIT
#include "inline_markdown.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

namespace folvia::ui {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// The first position at or after from where marker starts, before the end
// of the line; -1 when the line has none.
qsizetype findOnLine(const QString &text, qsizetype from, QStringView marker)
{
    for (qsizetype i = from; i + marker.size() <= text.size(); ++i) {
        if (QStringView(text).mid(i, marker.size()) == marker)
            return i;
        if (isLineBreak(text[i]))
            return -1;
    }
    return -1;
}

struct Match {
    InlineSpan span;
    qsizetype length = 0;
};

std::optional<Match> delimited(const QString &text, qsizetype at, QStringView marker, InlineSpan::Kind kind)
{
    if (QStringView(text).mid(at, marker.size()) != marker)
        return std::nullopt;
    const qsizetype inner = at + marker.size();
    const qsizetype close = findOnLine(text, inner, marker);
    if (close < 0)
        return std::nullopt;
    return Match{InlineSpan{kind, text.mid(inner, close - inner), QString()}, close + marker.size() - at};
}

std::optional<Match> link(const QString &text, qsizetype at)
{
    if (text[at] != u'[')
        return std::nullopt;
    const qsizetype middle = findOnLine(text, at + 1, u"](");
    if (middle < 0)
        return std::nullopt;
    const qsizetype close = findOnLine(text, middle + 2, u")");
    if (close < 0)
        return std::nullopt;
    return Match{
        InlineSpan{InlineSpan::Kind::link, text.mid(at + 1, middle - at - 1), text.mid(middle + 2, close - middle - 2)},
        close + 1 - at};
}

std::optional<Match> matchAt(const QString &text, qsizetype at)
{
    if (auto m = delimited(text, at, u"**", InlineSpan::Kind::bold))
        return m;
    if (auto m = delimited(text, at, u"`", InlineSpan::Kind::code))
        return m;
    if (auto m = delimited(text, at, u"_", InlineSpan::Kind::italic))
        return m;
    return link(text, at);
}

QTextCharFormat formatFor(InlineSpan::Kind kind)
{
    QTextCharFormat format;
    switch (kind) {
    case InlineSpan::Kind::bold:
        format.setFontWeight(QFont::Bold);
        break;
    case InlineSpan::Kind::code:
        format.setFontFamilies({QStringLiteral("monospace")});
        format.setFontStyleHint(QFont::Monospace);
        break;
    case InlineSpan::Kind::italic:
        format.setFontItalic(true);
        break;
    case InlineSpan::Kind::link:
        format.setFontUnderline(true);
        break;
    case InlineSpan::Kind::plain:
        break;
    }
    return format;
}

} // namespace

QList<InlineSpan> parseInlineMarkdown(const QString &text)
{
    QList<InlineSpan> spans;
    QString plain;
    auto flush = [&] {
        if (!plain.isEmpty())
            spans.append(InlineSpan{InlineSpan::Kind::plain, plain, QString()});
        plain.clear();
    };
    qsizetype i = 0;
    while (i < text.size()) {
        if (auto m = matchAt(text, i)) {
            flush();
            spans.append(m->span);
            i += m->length;
        } else {
            plain.append(text[i]);
            ++i;
        }
    }
    flush();
    return spans;
}

InlineMarkdownLayout::InlineMarkdownLayout(const QString &text, const QFont &font, qreal width, int maxLines)
    : InlineMarkdownLayout(parseInlineMarkdown(text), font, width, maxLines)
{
}

InlineMarkdownLayout::InlineMarkdownLayout(const QList<InlineSpan> &spans, const QFont &font, qreal width, int maxLines)
{
    QString shown;
    for (const InlineSpan &span : spans) {
        if (span.text.isEmpty())
            continue;
        if (span.kind != InlineSpan::Kind::plain)
            m_formats.append(
                {static_cast<int>(shown.size()), static_cast<int>(span.text.size()), formatFor(span.kind)});
        shown += span.text;
    }
    // Line breaks in the text are line breaks on screen.
    shown.replace(u'\n', QChar::LineSeparator);
    const int limit = std::max(1, maxLines);
    const qreal ellipsisWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("…"));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    auto build = [&](const QString &content, bool reserveEllipsis) {
        auto layout = std::make_unique<QTextLayout>(content, font);
        layout->setTextOption(option);
        layout->setFormats(m_formats);
        layout->beginLayout();
        qreal y = 0;
        for (int n = 0; n < limit; ++n) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            const bool last = n == limit - 1;
            line.setLineWidth(std::max<qreal>(1, last && reserveEllipsis ? width - ellipsisWidth : width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return std::make_pair(std::move(layout), y);
    };

    auto [layout, height] = build(shown, false);
    const QTextLine lastLine = layout->lineAt(layout->lineCount() - 1);
    const bool overflows = layout->lineCount() > 0 && lastLine.textStart() + lastLine.textLength() < shown.size();
    if (overflows) {
        auto [reserved, reservedHeight] = build(shown, true);
        Q_UNUSED(reservedHeight);
        const QTextLine cutLine = reserved->lineAt(reserved->lineCount() - 1);
        QString cut = shown.left(cutLine.textStart() + cutLine.textLength());
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        const int keep = static_cast<int>(cut.size());
        for (auto it = m_formats.begin(); it != m_formats.end();) {
            if (it->start >= keep) {
                it = m_formats.erase(it);
                continue;
            }
            it->length = std::min(it->length, keep - it->start);
            ++it;
        }
        m_elided = true;
        std::tie(layout, height) = build(cut + QStringLiteral("…"), false);
    }
    m_layout = std::move(layout);
    m_height = height;
}

int InlineMarkdownLayout::lineCount() const
{
    return m_layout->lineCount();
}

QString InlineMarkdownLayout::shownText() const
{
    QString text = m_layout->text();
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

void InlineMarkdownLayout::paint(QPainter &painter, QPointF topLeft, const QColor &colour) const
{
    painter.save();
    painter.setPen(colour);
    m_layout->draw(&painter, topLeft);
    painter.restore();
}

} // namespace folvia::ui
