// SPDX-License-Identifier: MIT
#include "inline_markdown.h"

#include "inert_text_document.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>

namespace folvia::ui {

namespace {

// Splits text into marked-up spans and lays them out in a limited number of lines.
// parseInlineMarkdown asks matchAt at each position it reaches, and the Searches it holds carry
// scan results from one position to the next. InlineMarkdownLayout joins the span texts, records
// formats as offsets into the joined text and, when the text does not fit, lays it out again with
// an ellipsis. The colour is no part of the layout; paint takes it.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// The first position at or after from where a marker starts, before the
// end of the line; -1 when the line has none. Each marker keeps its last
// search: the answer holds for any later start up to what it found (or up to
// the line's end), so a line of many "[" without "](" is read once, not once
// per "[".
class MarkerSearch {
public:
    MarkerSearch(const QString &text, QStringView marker) : m_text(text), m_marker(marker) {}

    // In "[a [b" the first "[" searches from 1 and stops at 4 with nothing found. The second
    // searches from 4, which lies within 1 to 4, so the stored -1 is returned without reading
    // again. A start outside that range scans afresh.
    qsizetype find(qsizetype from)
    {
        if (m_from >= 0 && from >= m_from && from <= m_stop)
            return m_found;
        m_from = from;
        m_found = -1;
        qsizetype i = from;
        for (; i + m_marker.size() <= m_text.size(); ++i) {
            if (QStringView(m_text).mid(i, m_marker.size()) == m_marker) {
                m_found = i;
                break;
            }
            if (isLineBreak(m_text[i]))
                break;
        }
        m_stop = i;
        return m_found;
    }

private:
    const QString &m_text;
    QStringView m_marker;
    qsizetype m_from = -1;
    qsizetype m_stop = -1;
    qsizetype m_found = -1;
};

struct Match {
    InlineSpan span;
    qsizetype length = 0;
};

struct Searches {
    // The searches refer to the text and remember positions in it, so one set serves one unchanged
    // text that must outlive it.
    explicit Searches(const QString &text)
        : bold(text, u"**"), code(text, u"`"), italic(text, u"_"), middle(text, u"]("), close(text, u")")
    {
    }
    MarkerSearch bold;
    MarkerSearch code;
    MarkerSearch italic;
    MarkerSearch middle;
    MarkerSearch close;
};

// For "**a**" at 0, inner is 2, close is 3 and the length is 3 + 2 - 0 = 5, which takes the parser
// past the closing marker. The inner text is not parsed again, so "**a _b_**" is one bold span
// holding "a _b_".
std::optional<Match> delimited(const QString &text, qsizetype at, QStringView marker, MarkerSearch &search,
                               InlineSpan::Kind kind)
{
    if (QStringView(text).mid(at, marker.size()) != marker)
        return std::nullopt;
    const qsizetype inner = at + marker.size();
    const qsizetype close = search.find(inner);
    if (close < 0)
        return std::nullopt;
    return Match{InlineSpan{kind, text.mid(inner, close - inner), QString()}, close + marker.size() - at};
}

// For "[a](b)" at 0, middle is 2 and close is 5, giving the text "a", the target "b" and the
// length 6. The position must lie inside the text, because it is indexed directly.
std::optional<Match> link(const QString &text, qsizetype at, Searches &searches)
{
    if (text[at] != u'[')
        return std::nullopt;
    const qsizetype middle = searches.middle.find(at + 1);
    if (middle < 0)
        return std::nullopt;
    const qsizetype close = searches.close.find(middle + 2);
    if (close < 0)
        return std::nullopt;
    return Match{
        InlineSpan{InlineSpan::Kind::link, text.mid(at + 1, middle - at - 1), text.mid(middle + 2, close - middle - 2)},
        close + 1 - at};
}

std::optional<Match> matchAt(const QString &text, qsizetype at, Searches &searches)
{
    if (auto m = delimited(text, at, u"**", searches.bold, InlineSpan::Kind::bold))
        return m;
    if (auto m = delimited(text, at, u"`", searches.code, InlineSpan::Kind::code))
        return m;
    if (auto m = delimited(text, at, u"_", searches.italic, InlineSpan::Kind::italic))
        return m;
    return link(text, at, searches);
}

// No format sets a colour, so all spans are drawn with the pen that paint chooses.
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
    // Plain characters gather until mark-up matches. Flushing before the match is appended keeps
    // the spans in text order.
    auto flush = [&] {
        if (!plain.isEmpty())
            spans.append(InlineSpan{InlineSpan::Kind::plain, plain, QString()});
        plain.clear();
    };
    Searches searches(text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (auto m = matchAt(text, i, searches)) {
            flush();
            spans.append(m->span);
            // A match covers at least its opening and closing markers, so the loop always
            // advances.
            i += m->length;
        } else {
            plain.append(text[i]);
            ++i;
        }
    }
    flush();
    return spans;
}

namespace {

// No more of a text than its lines can show is read or laid out: a line
// holds at most one character per pixel of its width.
QString shownPart(const QString &text, qreal width, int maxLines)
{
    // A width of 200 and two lines keep at most 2 * 200 + 64 = 464 UTF-16 units; widths below 64
    // count as 64.
    const qsizetype perLine = std::max<qsizetype>(64, static_cast<qsizetype>(width));
    return leftWholeCharacters(text, static_cast<qsizetype>(std::max(1, maxLines)) * perLine + 64);
}

} // namespace

InlineMarkdownLayout::InlineMarkdownLayout(const QString &text, const QFont &font, qreal width, int maxLines)
    : InlineMarkdownLayout(parseInlineMarkdown(shownPart(text, width, maxLines)), font, width, maxLines)
{
}

InlineMarkdownLayout::InlineMarkdownLayout(const QList<InlineSpan> &spans, const QFont &font, qreal width, int maxLines)
{
    QString shown;
    for (const InlineSpan &span : spans) {
        if (span.text.isEmpty())
            continue;
        // The start must be taken before the span's text is appended. A plain "a " followed by a
        // bold "b" gives start 2 and length 1, counted without the markers. Replacing a line feed
        // by one separator later keeps these offsets valid.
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

    // Lays out at most limit lines and leaves any further text without a line, which is how
    // overflow shows. It reads m_formats at the time of the call, so trimming them affects the
    // next build.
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
            // Just the last allowed line gives up room: with width 100 and an ellipsis of 10, it
            // gets 90. The minimum of 1 covers an ellipsis wider than the line.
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
        // The first build filled the last line to its full width, so a second one finds where the
        // text must end for the ellipsis to fit.
        auto [reserved, reservedHeight] = build(shown, true);
        Q_UNUSED(reservedHeight);
        const QTextLine cutLine = reserved->lineAt(reserved->lineCount() - 1);
        QString cut = shown.left(cutLine.textStart() + cutLine.textLength());
        // Trailing space goes so that the ellipsis follows the last word; a line separator left
        // here would push it onto a new line.
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        const int keep = static_cast<int>(cut.size());
        // Formats must end within the kept text. With keep at 10, a range starting at 6 with
        // length 8 shrinks to 4, and one starting at 12 is dropped. The ellipsis thus stays in the
        // base font, the one its width was measured in.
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
    // Undoes the constructor's replacement; a U+2028 that was in the source text also comes back
    // as a line feed.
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
