// SPDX-License-Identifier: MIT
#pragma once

#include <storage/item_row.h>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace folvia::ui {

// The highlights of one page label, in the order they came.
struct HighlightGroup {
    QString pageLabel; // empty: no heading
    std::vector<storage::HighlightRow> highlights;
};

// Groups by page label (a missing label is the empty one), groups in the order
// of their first highlight.
std::vector<HighlightGroup> groupHighlights(const std::vector<storage::HighlightRow> &rows);

// The colour of a highlight: "#" and six hex digits; #ffd400 when absent or
// empty, and also when the stored text is no such colour.
QColor highlightColor(const std::optional<QString> &stored);

// The chip texts of a highlight's tags: a JSON list of {tag} objects or of
// plain texts. Not valid JSON gives none and the debug line.
QStringList tagChips(const std::optional<QString> &tags);

// Whether an abstract carries mark-up we render (p, i, b, sub, sup and the
// jats: elements); anything else is shown as plain text.
bool abstractHasMarkup(const QString &abstract);

// Note HTML without the elements the renderer would mis-read: script and
// style elements with their content, and link elements. Qt's HTML reader
// drops the text that follows them, so a note would lose the rest of its
// text; nothing of them is ever shown or run.
QString sanitizedNoteHtml(const QString &html);

// The text cut into pieces of at most maxCharacters, each ending at a space
// near the limit when there is one, else between graphemes.
QStringList splitIntoPieces(const QString &text, int maxCharacters);

// The address that opens a PDF item in the Zotero app, or an empty URL when
// the key or group id is not a valid Zotero identifier.
QUrl openPdfAddress(const QString &itemKey, const std::optional<QString> &groupId);

} // namespace folvia::ui
