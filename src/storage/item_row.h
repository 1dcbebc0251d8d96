// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/sql_value.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace folvia::storage {

inline constexpr auto kPdfContentType = "application/pdf";

// Texts of the item rows' source flags.
namespace flag {
inline constexpr auto kTrue = "true";
inline constexpr auto kFalse = "false";
inline constexpr auto kLoading = "loading";
inline constexpr auto kUnavailable = "unavailable";
} // namespace flag

// In the row types below a column that may be NULL is a std::optional<QString>:
// none for NULL, so NULL and the empty text stay apart.

// One row of the items table on screen. The flags are texts: hasNotes,
// hasHighlights and hasAbstract are "true" or "false"; hasPdfContent is
// "loading" or "false" as listed, and the background walk replaces "loading"
// by "true", "unavailable" or "false".
struct ItemRow {
    QString itemKey;
    std::optional<QString> title; // "Note" for notes
    std::optional<QString> author;
    std::optional<QString> year;
    std::optional<QString> itemType;
    std::optional<QString> contentType;
    QString hasNotes;
    QString hasPdfContent;
    QString hasHighlights;
    QString hasAbstract;

    // The row's keys, in order: item_key, title, author, year, item_type,
    // content_type, hasNotes, hasPdfContent, hasHighlights, hasAbstract.
    static const QStringList &keys();
    // The value under one of keys(); none for NULL or an unknown key.
    std::optional<QString> value(QStringView key) const;

    bool operator==(const ItemRow &) const = default;
};

// The item row of one result row of the collection query (columns read by name).
ItemRow itemRowToMap(const platform::sqlite::SqlRow &row);

// The item rows of one listing, shared by everyone who shows them. The rows
// are changed in place (the PDF status walk writes into them after the list
// was handed out), and every in-place change through this class is announced
// with rowChanged so that views can repaint. Lives on the event-loop thread.
class ItemRowList : public QObject {
    Q_OBJECT
public:
    explicit ItemRowList(std::vector<ItemRow> rows = {});

    int size() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const ItemRow &at(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<ItemRow> &rows() const { return m_rows; }

    void append(ItemRow row);
    void removeAt(int row);
    void clear();

    // Writes the PDF status of one row and announces it.
    void setHasPdfContent(int row, const QString &status);

Q_SIGNALS:
    void rowChanged(int row);
    // The PDF status walk over this list has ended (every "loading" replaced,
    // or the walk stopped because the list changed length or a query failed).
    void pdfContentStatusFinished();

private:
    std::vector<ItemRow> m_rows;
};

// A row of notes_table.
struct NoteRow {
    std::optional<QString> noteKey;
    std::optional<QString> parentItemKey;
    std::optional<QString> noteContent; // HTML as stored; plain text after cleanNoteRow

    static NoteRow fromSql(const platform::sqlite::SqlRow &row);
    bool operator==(const NoteRow &) const = default;
};

// A row of highlights_table.
struct HighlightRow {
    std::optional<QString> annotationKey;
    std::optional<QString> parentItemKey;
    std::optional<QString> annotationType;
    std::optional<QString> annotationText;
    std::optional<QString> annotationComment;
    std::optional<QString> annotationColor;     // "#" and six hex digits, or empty
    std::optional<QString> annotationPageLabel; // empty when there is none
    std::optional<QString> tags;                // JSON text of a list of {tag, type?} objects

    static HighlightRow fromSql(const platform::sqlite::SqlRow &row);
    bool operator==(const HighlightRow &) const = default;
};

// title, author, year and abstract of one item.
struct ItemMetadata {
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> year;
    std::optional<QString> abstract;
};

// One PDF attachment with stored text, as loadPdfContent gives it.
struct PdfFile {
    QString itemKey;                // the attachment's key
    QString filename;               // its file title, "Untitled.pdf" when NULL
    std::optional<QString> content; // none when the stored text is NULL
};

// PDF files by file name, in the order the names first appeared; a later
// attachment with a name already present replaces that entry in place.
using PdfFiles = std::vector<PdfFile>;

// A copy of the note row whose note_content is plain text: tags removed, the
// entities &nbsp; &amp; &lt; &gt; &quot; decoded in that order (so "&amp;lt;"
// ends up as "<"), white-space runs collapsed to one space, ends trimmed.
// NULL content gives the empty text. Linear in the length of the note.
NoteRow cleanNoteRow(const NoteRow &row);

// The page number a highlight sorts by: its page label read as a decimal
// integer; 0 for NULL and for labels that are not plain numbers ("iv", "3a").
qint64 pageLabelNumber(const HighlightRow &row);

// Orders two highlights by pageLabelNumber: negative, zero or positive.
int compareByPageLabel(const HighlightRow &a, const HighlightRow &b);

// Sorts by pageLabelNumber, parsing each label once; equal pages keep their order.
void sortByPageLabel(std::vector<HighlightRow> &rows);

} // namespace folvia::storage
