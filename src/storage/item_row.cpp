// SPDX-License-Identifier: MIT
#include "item_row.h"

#include <platform/number_text.h>
#include <platform/text.h>

#include <algorithm>
#include <numeric>

namespace folvia::storage {

using platform::sqlite::SqlRow;
using platform::sqlite::toOptionalText;
using platform::sqlite::toText;

// Turns SQL result rows into the item, note and highlight structs, and holds the small operations
// on them. Columns are read by name; nullable ones become optionals, so NULL stays apart from
// empty text. ItemRowList keeps the listed items and signals only a PDF status write, not a change
// of length. Notes can be reduced to plain text, and highlights are ordered by the number in their
// page label.
const QStringList &ItemRow::keys()
{
    static const QStringList list = {
        QStringLiteral("item_key"),    QStringLiteral("title"),         QStringLiteral("author"),
        QStringLiteral("year"),        QStringLiteral("item_type"),     QStringLiteral("content_type"),
        QStringLiteral("hasNotes"),    QStringLiteral("hasPdfContent"), QStringLiteral("hasHighlights"),
        QStringLiteral("hasAbstract"),
    };
    return list;
}

std::optional<QString> ItemRow::value(QStringView key) const
{
    // The case numbers are positions in keys(), so both must change together: "year" is at index 3
    // and reaches case 3. An unknown key gives -1 and falls to the default.
    switch (keys().indexOf(key)) {
    case 0:
        // The key is a plain QString, so its null state is turned into none here; an empty key
        // still comes back as a text.
        return itemKey.isNull() ? std::nullopt : std::optional<QString>(itemKey);
    case 1:
        return title;
    case 2:
        return author;
    case 3:
        return year;
    case 4:
        return itemType;
    case 5:
        return contentType;
    case 6:
        // The four flags are wrapped as they are, so they never give none, even when the QString
        // is null.
        return hasNotes;
    case 7:
        return hasPdfContent;
    case 8:
        return hasHighlights;
    case 9:
        return hasAbstract;
    default:
        return std::nullopt;
    }
}

ItemRow itemRowToMap(const SqlRow &row)
{
    ItemRow item;
    item.itemKey = row.text(QStringLiteral("item_key"));
    item.title = toOptionalText(row.value(QStringLiteral("title")));
    item.author = toOptionalText(row.value(QStringLiteral("author")));
    item.year = toOptionalText(row.value(QStringLiteral("year")));
    item.itemType = toOptionalText(row.value(QStringLiteral("item_type")));
    item.contentType = toOptionalText(row.value(QStringLiteral("content_type")));
    item.hasNotes = row.text(QStringLiteral("hasNotes"));
    item.hasPdfContent = row.text(QStringLiteral("hasPdfContent"));
    item.hasHighlights = row.text(QStringLiteral("hasHighlights"));
    item.hasAbstract = row.text(QStringLiteral("hasAbstract"));
    return item;
}

ItemRowList::ItemRowList(std::vector<ItemRow> rows) : m_rows(std::move(rows))
{
}

void ItemRowList::append(ItemRow row)
{
    m_rows.push_back(std::move(row));
}

void ItemRowList::removeAt(int row)
{
    // The row must lie in 0 to size() - 1, because erase does not check it. Later rows move down
    // by one, so indexes held elsewhere shift.
    m_rows.erase(m_rows.begin() + row);
}

void ItemRowList::clear()
{
    m_rows.clear();
}

void ItemRowList::setHasPdfContent(int row, const QString &status)
{
    // A row out of range throws here, a negative one too since the cast makes it huge, and then no
    // signal is sent. Writing before the signal lets a slot read the new status.
    m_rows.at(static_cast<size_t>(row)).hasPdfContent = status;
    Q_EMIT rowChanged(row);
}

NoteRow NoteRow::fromSql(const SqlRow &row)
{
    // The initialisers go by position and share one type, so they must follow the member order of
    // NoteRow; a swapped pair would still compile.
    return NoteRow{
        toOptionalText(row.value(QStringLiteral("note_key"))),
        toOptionalText(row.value(QStringLiteral("parent_item_key"))),
        toOptionalText(row.value(QStringLiteral("note_content"))),
    };
}

HighlightRow HighlightRow::fromSql(const SqlRow &row)
{
    return HighlightRow{
        toOptionalText(row.value(QStringLiteral("annotation_key"))),
        toOptionalText(row.value(QStringLiteral("parent_item_key"))),
        toOptionalText(row.value(QStringLiteral("annotation_type"))),
        toOptionalText(row.value(QStringLiteral("annotation_text"))),
        toOptionalText(row.value(QStringLiteral("annotation_comment"))),
        toOptionalText(row.value(QStringLiteral("annotation_color"))),
        toOptionalText(row.value(QStringLiteral("annotation_page_label"))),
        toOptionalText(row.value(QStringLiteral("tags"))),
    };
}

NoteRow cleanNoteRow(const NoteRow &row)
{
    NoteRow clean = row;
    // Tags go before the entities are decoded, so an escaped "&lt;b&gt;" survives as the visible
    // text "<b>".
    QString text = platform::stripTags(row.noteContent.value_or(QString()));
    // Each replace is one pass; "&amp;" goes before "&lt;" on purpose, so a
    // doubly escaped "&amp;lt;" also becomes "<".
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // This runs after decoding so that a space made from "&nbsp;" merges with its neighbours.
    clean.noteContent = platform::trimmed(platform::collapseWhitespace(text));
    // An empty result must still be a text, not NULL.
    if (clean.noteContent->isNull())
        clean.noteContent = QString(QLatin1String(""));
    return clean;
}

qint64 pageLabelNumber(const HighlightRow &row)
{
    if (!row.annotationPageLabel)
        return 0;
    return platform::parseInt(*row.annotationPageLabel).value_or(0);
}

int compareByPageLabel(const HighlightRow &a, const HighlightRow &b)
{
    const qint64 left = pageLabelNumber(a);
    const qint64 right = pageLabelNumber(b);
    // Comparing instead of subtracting avoids overflow and the narrowing of a 64-bit difference to
    // int.
    return left < right ? -1 : (left > right ? 1 : 0);
}

void sortByPageLabel(std::vector<HighlightRow> &rows)
{
    std::vector<qint64> pages;
    pages.reserve(rows.size());
    for (const HighlightRow &row : rows)
        pages.push_back(pageLabelNumber(row));
    // Indexes are sorted rather than rows: pages 12, 0 and 3 give the order 1, 2, 0.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pages[a] < pages[b]; });
    std::vector<HighlightRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in the order, so no row is moved from twice.
    for (size_t index : order)
        sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

} // namespace folvia::storage
