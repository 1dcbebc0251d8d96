// SPDX-License-Identifier: MIT
#pragma once

#include "text_service.h"

#include <storage/item_row.h>

#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace folvia::ai {

// The content types of an item's sources, as chunks and vector tables name them.
inline constexpr auto kPdfContentType = u"pdf_content";
inline constexpr auto kNotesType = u"notes";
inline constexpr auto kAbstractType = u"abstract";
inline constexpr auto kHighlightsType = u"highlights";

// One gathered source of an item.
struct SourceDocument {
    QString content;
    QString type;     // one of the four content types
    QString metadata; // the fixed description of that type
};

// A retrieval chunk with its cosine similarity to the question.
struct ScoredChunk {
    TextChunk doc;
    double score = 0.0;
};

// Tags removed, the common entities decoded one after another (so an escaped
// "&amp;lt;" ends as "<"), white-space runs made one space, ends trimmed.
QString htmlToPlainText(const QString &html);

// The first 80 UTF-16 units, or the whole text when shorter.
QString truncateForLog(const QString &text);

// A notes row as "{note_key: …, parent_item_key: …, note_content: …}", in
// the table's column order, "null" for a missing value.
QString noteRowText(const storage::NoteRow &row);

// A stored row as "{column: value, …}" in the given order, "null" for a
// missing value: the text notes and highlights are embedded and found under.
using RowColumn = std::pair<QLatin1StringView, const std::optional<QString> *>;
QString rowText(std::initializer_list<RowColumn> columns);

// Rough token count: a quarter of the prompt's length plus a quarter of each
// source's, every quarter rounded down.
qsizetype estimateTokens(const QString &prompt, const std::vector<SourceDocument> &documents);

// The prompt with every source appended in full (small contexts), or with
// nothing but the separating blank line when the prompt carries its own
// context.
QString directPrompt(const QString &prompt, const std::vector<SourceDocument> &documents, bool contextInPrompt);

// The prompt with every source cut to its first 500 units, for when retrieval
// failed.
QString fallbackPrompt(const QString &prompt, const std::vector<SourceDocument> &documents);

// Stable order by source kind: abstract, highlights, notes, PDF text, then
// anything else; chunks of one kind keep their order.
std::vector<ScoredChunk> sortContextByType(std::vector<ScoredChunk> chunks);

// The chunks grouped by kind under "### kind:" headings (in the order the
// kinds first occur, "Other" for a chunk without one), then the question and
// the answering instructions.
QString buildRagPrompt(const QString &question, const std::vector<ScoredChunk> &chunks);

} // namespace folvia::ai
