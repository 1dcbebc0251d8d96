// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <span>
#include <vector>

namespace folvia::ai {

// Cuts a text into chunks of at most kChunkSize grapheme clusters, trying
// coarse separators first (paragraphs, lines, sentences, clauses, words) and
// finer ones only for the pieces that are still too long. A separator stays
// at the start of the piece that follows it. Consecutive chunks share their
// last pieces up to kChunkOverlap clusters. Lengths are counted per piece, so
// the splitter's cost is linear in the text.
class RecursiveTextSplitter {
public:
    static constexpr qsizetype kChunkSize = 2000;
    static constexpr qsizetype kChunkOverlap = 100;

    // Tried in this order; the empty separator, last, cuts single UTF-16 units.
    static constexpr std::array<QStringView, 10> kSeparators{
        u"\n\n", u"\n", u". ", u"? ", u"! ", u"; ", u": ", u", ", u" ", u"",
    };

    // The chunks in text order, each trimmed and none empty.
    QStringList splitText(const QString &text) const;

private:
    struct Piece {
        QStringView text;
        qsizetype length; // in grapheme clusters
    };

    void split(QStringView text, std::span<const QStringView> separators, QStringList &out) const;
    void merge(std::span<const Piece> pieces, QStringList &out) const;
};

} // namespace folvia::ai
