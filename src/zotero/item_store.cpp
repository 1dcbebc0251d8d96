// SPDX-License-Identifier: MIT
#include <zotero/item_store.h>
#include <zotero/repair_utf8.h>
#include <zotero/zotero_ids.h>
#include <zotero/zotero_json.h>

#include <storage/item_row.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>

namespace folvia::zotero {

namespace {

using Json = nlohmann::ordered_json;

const QString kNoteType = QStringLiteral("note");
const QString kAnnotationType = QStringLiteral("annotation");
const QString kPdfContentType = QString::fromLatin1(storage::kPdfContentType);

// A text that is never NULL in the database: the writers store a null
// QString as NULL, and these columns hold "" when the field is absent.
QString nonNull(QString text)
{
    // QString tells null from empty: a default-constructed one is null, while one built from "" is
    // empty and not null.
    if (text.isNull())
        return QString(QLatin1String(""));
    return text;
}

QString textField(const Json &data, std::string_view key)
{
    return nonNull(textOr(data, key));
}

// Also takes values that are not texts: the JSON value itself goes to repairUtf8Text, so a wrong
// type here does not fail the item as it does in textField.
QString repairedField(const Json &data, std::string_view key)
{
    const Json *member = optMember(data, key);
    return nonNull(member ? repairUtf8Text(*member) : QString());
}

// An absent list is stored as "[]", so the column still holds JSON that can be parsed.
QString jsonField(const Json &data, std::string_view key)
{
    const Json *member = optMember(data, key);
    return member ? jsonText(*member) : QStringLiteral("[]");
}

// The word characters for the boundary test in extractYear. Only ASCII counts, so "é2019" still
// gives "2019", while "_2019" gives nothing.
bool isAsciiWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A note counts when its text is present and not empty.
bool hasNoteText(const Json &data)
{
    const Json *note = optMember(data, "note");
    if (!note)
        return false;
    // A string is tested in place, without converting a possibly long note; other JSON types are
    // judged by their text form.
    if (note->is_string())
        return !note->get_ref<const std::string &>().empty();
    return !textForm(*note).isEmpty();
}

storage::ItemRecord itemRecord(const Json &data, const QString &key, const QString &groupId, StoreKind kind)
{
    storage::ItemRecord item;
    // In a full run the key argument is not used, and mapItemsPage passes a null one. A refresh
    // stores the key it was called with, whatever data.key says.
    item.itemKey = kind == StoreKind::FullRun ? textField(data, "key") : nonNull(key);
    item.lastModifiedVersion = intOr(data, "version", 0);
    item.collections = jsonField(data, "collections");
    item.groupId = nonNull(groupId);
    item.title = repairedField(data, "title");
    item.author = nonNull(repairUtf8Text(firstCreatorLastName(optMember(data, "creators"))));
    item.year = nonNull(repairUtf8Text(extractYear(data)));
    item.itemType = textField(data, "itemType");
    item.contentType = textField(data, "contentType");
    item.abstract = repairedField(data, "abstractNote");
    item.parentItemKey = textField(data, "parentItem");
    item.lastModified = textField(data, "dateModified");
    return item;
}

storage::NoteRecord noteRecord(const Json &data)
{
    // The note's key comes from data.key for both kinds, unlike the item row, which uses the
    // caller's key in a refresh. highlightRecord does the same.
    return storage::NoteRecord{textField(data, "key"), textField(data, "parentItem"), repairedField(data, "note")};
}

storage::HighlightRecord highlightRecord(const Json &data)
{
    storage::HighlightRecord highlight;
    highlight.annotationKey = textField(data, "key");
    highlight.parentItemKey = textField(data, "parentItem");
    highlight.annotationType = textField(data, "annotationType");
    highlight.annotationText = repairedField(data, "annotationText");
    highlight.annotationComment = repairedField(data, "annotationComment");
    highlight.annotationColor = textField(data, "annotationColor");
    highlight.annotationPageLabel = textField(data, "annotationPageLabel");
    highlight.tags = jsonField(data, "tags");
    return highlight;
}

FullTextRequest fullTextRequest(const Json &data, StoreKind kind)
{
    const Json *filename = optMember(data, "filename");
    FullTextRequest request;
    request.itemKey = textField(data, "key");
    request.filename = nonNull(filename ? textForm(*filename) : QString());
    // Without a filename the title is "" in a full run and "PDF file" in a refresh. Only the full
    // run repairs the title here; the filename is kept unrepaired for both.
    if (kind == StoreKind::FullRun)
        request.title = nonNull(filename ? repairUtf8Text(*filename) : QString());
    else
        request.title = filename ? textForm(*filename) : QStringLiteral("PDF file");
    return request;
}

} // namespace

QString annotationTypeText(AnnotationType type)
{
    // There is no default case, so compilers can warn when a new enumerator is not handled. The
    // null text below is reached only by a value outside the enumeration.
    switch (type) {
    case AnnotationType::note:
        return QStringLiteral("AnnotationType.note");
    case AnnotationType::annotation:
        return QStringLiteral("AnnotationType.annotation");
    case AnnotationType::pdfContent:
        return QStringLiteral("AnnotationType.pdfContent");
    case AnnotationType::abstract:
        return QStringLiteral("AnnotationType.abstract");
    }
    return QString();
}

ItemRows mapZoteroItem(const Json &data, const QString &key, const QString &groupId, StoreKind kind)
{
    // Every typed field is read before anything is returned, so a wrong type
    // anywhere fails the whole item rather than writing part of it.
    ItemRows rows;
    rows.item = itemRecord(data, key, groupId, kind);
    // A note without text gets its item row but no note row.
    const bool isNote = rows.item.itemType == kNoteType && hasNoteText(data);
    const bool isAnnotation = rows.item.itemType == kAnnotationType;
    const bool isPdf = rows.item.contentType == kPdfContentType;
    // A full run tests each kind by itself, a refresh takes the first that matches. An item of
    // type "note" with text and the PDF content type gives a note and a full-text request in a
    // full run, but only the note in a refresh.
    if (kind == StoreKind::FullRun) {
        if (isNote)
            rows.note = noteRecord(data);
        if (isAnnotation)
            rows.highlight = highlightRecord(data);
        if (isPdf)
            rows.fullText = fullTextRequest(data, kind);
    } else if (isNote) {
        rows.note = noteRecord(data);
    } else if (isAnnotation) {
        rows.highlight = highlightRecord(data);
    } else if (isPdf) {
        rows.fullText = fullTextRequest(data, kind);
    }
    return rows;
}

MappedItemsPage mapItemsPage(const Json &items, const QString &groupId)
{
    // Thrown rather than put in failure, because there are no mapped rows to keep.
    if (!items.is_array())
        throw platform::AppError(QStringLiteral("The items page is not a list"));
    MappedItemsPage page;
    page.rows.reserve(items.size());
    // Stands in for an item without data: all fields take their defaults, so the key check below
    // gets an empty key.
    static const Json kEmpty = Json::object();
    for (const Json &item : items) {
        try {
            const Json *data = optMember(item, "data");
            if (data && !data->is_object())
                throw platform::AppError(QStringLiteral("Field \"data\" is not an object"));
            ItemRows mapped = mapZoteroItem(data ? *data : kEmpty, QString(), groupId, StoreKind::FullRun);
            if (!isValidZoteroKey(mapped.item.itemKey)) {
                platform::debugLog(QStringLiteral("Skipping item with an invalid key: ") +
                                   platform::loggedValue(mapped.item.itemKey));
                continue;
            }
            page.rows.push_back(std::move(mapped));
        } catch (...) {
            // Keeping the exception lets the caller have both the rows and the error. If the third
            // of five items fails, the first two are returned and the last two are not read.
            page.failure = std::current_exception();
            break;
        }
    }
    return page;
}

// The result refers into item, so item must outlive it. Missing data is an error here, whereas
// mapItemsPage replaces it with an empty object.
const Json &itemDataOf(const Json &item)
{
    if (!item.is_object())
        throw platform::AppError(QStringLiteral("The item is not a JSON object"));
    const Json *data = optMember(item, "data");
    if (!data || !data->is_object())
        throw platform::AppError(QStringLiteral("Field \"data\" is not an object"));
    return *data;
}

// rows.fullText is not handled here: the caller has to start that fetch once the rows are written.
void writeItemRows(platform::sqlite::Connection &connection, const ItemRows &rows)
{
    storage::IndexWriters::upsertItem(connection, rows.item);
    if (rows.note)
        storage::IndexWriters::upsertNote(connection, *rows.note);
    if (rows.highlight)
        storage::IndexWriters::upsertHighlight(connection, *rows.highlight);
}

QString extractYear(const Json &data)
{
    const Json *date = optMember(data, "date");
    if (!date)
        return QString(QLatin1String(""));
    const QString text = textForm(*date);
    const qsizetype n = text.size();
    // The bound keeps text[i + 3] inside the text, and a text shorter than four characters skips
    // the loop. In "May 12, 1998-99" the digits at 4 fail on the comma, and the run at 8 ends
    // before "-", giving "1998".
    for (qsizetype i = 0; i + 4 <= n; ++i) {
        // Rejects a start inside a longer word or number: in "12345" position 0 fails because "5"
        // follows, and position 1 fails here because "1" precedes it.
        if (i > 0 && isAsciiWordChar(text[i - 1]))
            continue;
        if (!isAsciiDigit(text[i]) || !isAsciiDigit(text[i + 1]) || !isAsciiDigit(text[i + 2]) ||
            !isAsciiDigit(text[i + 3]))
            continue;
        // The end of the text counts as a boundary, so text[i + 4] is read only when it exists.
        if (i + 4 < n && isAsciiWordChar(text[i + 4]))
            continue;
        return text.mid(i, 4);
    }
    return QString(QLatin1String(""));
}

QString firstCreatorLastName(const Json *creators)
{
    // The emptiness test must come before front(), which is undefined on an empty array.
    if (!creators || !creators->is_array() || creators->empty())
        return QString(QLatin1String(""));
    // Only the first entry is looked at: if it has no lastName the result is "", even when a
    // second creator has one.
    const Json *lastName = optMember(creators->front(), "lastName");
    if (!lastName)
        return QString(QLatin1String(""));
    return nonNull(platform::trimmed(textForm(*lastName)));
}

} // namespace folvia::zotero
