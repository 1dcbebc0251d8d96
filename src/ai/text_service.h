// SPDX-License-Identifier: MIT
#pragma once

#include "recursive_text_splitter.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace folvia::ai {

// One piece of a source text, ready to embed. The metadata keys, in order:
// content_type, parent_key (only when given), chunk_hash (decimal text),
// chunk_length (integer, UTF-16 units), then the caller's extra entries.
struct TextChunk {
    QString text;
    nlohmann::ordered_json metadata;
};

// Cleans source texts of markup and cuts them into overlapping chunks. It has
// no state; chunk hashes are the same in every run and every version, since
// they end the keys of stored vectors.
class TextService {
public:
    // Cleaned texts shorter than this (in UTF-16 units) are one chunk as they are.
    static constexpr qsizetype kOneChunkLimit = 2000;

    // Tags become spaces, the six common entities are decoded one after
    // another, white-space runs become one space, the ends are trimmed and
    // then control characters removed. Never fails (a failure gives "").
    static QString cleanText(const QString &text);

    // cleanText of every text, each in a turn of the event loop of its own,
    // in input order.
    QCoro::Task<QStringList> cleanTexts(QStringList texts) const;

    // The one-at-a-time hash of the UTF-16 units, cut to 30 bits; never 0.
    static quint32 chunkHashOf(QStringView text);

    // The chunks of every text, text after text. An extra key equal to one of
    // the fixed keys replaces that value in its place. A text whose splitting
    // fails becomes one chunk (with a debug line); other failures reach the
    // caller.
    QCoro::Task<std::vector<TextChunk>>
    splitIntoChunks(QString contentType, QStringList texts,
                    nlohmann::ordered_json extraMetadata = nlohmann::ordered_json::object(),
                    std::optional<QString> parentKey = std::nullopt) const;

private:
    QStringList chunkTextsOf(const QString &cleaned) const;

    RecursiveTextSplitter m_splitter;
};

// Decodes &nbsp; &amp; &lt; &gt; &quot; and &#39;, one entity after the
// other, so "&amp;lt;" ends as "<".
void decodeBasicEntities(QString &text);

} // namespace folvia::ai
