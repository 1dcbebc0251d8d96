// SPDX-License-Identifier: MIT
#include "recursive_text_splitter.h"

#include <platform/graphemes.h>
#include <platform/text.h>

namespace folvia::ai {
namespace {

// Walks the pieces of a text cut before every position where the separator
// begins, overlapping occurrences included; the empty separator cuts every
// UTF-16 unit apart. Pieces are views into the text, made one at a time.
class PieceCursor {
public:
    PieceCursor(QStringView text, QStringView separator) : m_text(text), m_separator(separator) {}

    bool next(QStringView &piece)
    {
        if (m_start >= m_text.size())
            return false;
        qsizetype end = m_start + 1;
        if (!m_separator.isEmpty()) {
            const qsizetype at = m_text.indexOf(m_separator, m_start + 1);
            end = at < 0 ? m_text.size() : at;
        }
        piece = m_text.mid(m_start, end - m_start);
        m_start = end;
        return true;
    }

private:
    QStringView m_text;
    QStringView m_separator;
    qsizetype m_start = 0;
};

void appendTrimmed(QStringView text, QStringList &out)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && platform::isTrimWhitespace(text[begin].unicode()))
        ++begin;
    while (end > begin && platform::isTrimWhitespace(text[end - 1].unicode()))
        --end;
    if (end > begin)
        out.push_back(text.mid(begin, end - begin).toString());
}

} // namespace

QStringList RecursiveTextSplitter::splitText(const QString &text) const
{
    QStringList chunks;
    split(text, kSeparators, chunks);
    return chunks;
}

void RecursiveTextSplitter::split(QStringView text, std::span<const QStringView> separators, QStringList &out) const
{
    QStringView separator;
    std::span<const QStringView> remaining;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        if (separators[i].isEmpty() || text.contains(separators[i])) {
            separator = separators[i];
            remaining = separators.subspan(i + 1);
            break;
        }
    }

    std::vector<Piece> pending;
    const auto flush = [&] {
        if (!pending.empty()) {
            merge(pending, out);
            pending.clear();
        }
    };
    PieceCursor cursor(text, separator);
    for (QStringView piece; cursor.next(piece);) {
        const qsizetype length = platform::graphemeCount(piece);
        if (length < kChunkSize) {
            pending.push_back({piece, length});
            continue;
        }
        flush();
        if (!remaining.empty())
            split(piece, remaining, out);
        else
            out.push_back(piece.toString());
    }
    flush();
}

// The pieces are consecutive parts of one text, so a run of them joined with
// nothing in between is a plain slice of that text.
void RecursiveTextSplitter::merge(std::span<const Piece> pieces, QStringList &out) const
{
    const auto emitRun = [&](std::size_t first, std::size_t last) {
        const QChar *begin = pieces[first].text.data();
        const QChar *end = pieces[last - 1].text.data() + pieces[last - 1].text.size();
        appendTrimmed(QStringView(begin, end - begin), out);
    };
    std::size_t front = 0;
    qsizetype total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const qsizetype length = pieces[i].length;
        if (total + length > kChunkSize && i > front) {
            emitRun(front, i);
            while (total > kChunkOverlap || (total + length > kChunkSize && total > 0)) {
                total -= pieces[front].length;
                ++front;
            }
        }
        total += length;
    }
    if (front < pieces.size())
        emitRun(front, pieces.size());
}

} // namespace folvia::ai
