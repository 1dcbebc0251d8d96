// SPDX-License-Identifier: MIT
#include "index_database.h"
#include "index_schema.h"
#include "item_row.h"
#include "library_key.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/connection.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace folvia::storage {

using platform::AppError;
using platform::sqlite::Connection;
using platform::sqlite::SqlRow;
using platform::sqlite::Statement;
using platform::sqlite::toOptionalText;
using platform::sqlite::toText;

namespace {

// Bound as a parameter by the PDF attachment, PDF child and hasPdf queries below, which do the
// comparison in SQL.
const QString kPdf = QString::fromLatin1(kPdfContentType);

// The membership pattern for LIKE ... ESCAPE '\' on the stored JSON list of
// collection keys: the key with its quotes ("%\"KEY\"%"), so a key matches
// only itself and never part of a longer key; the pattern characters of the
// key are escaped, so a key holding "%" or "_" matches only itself. No key
// (a whole library) gives "%", which every list matches.
QString membershipPattern(const QString &key)
{
    // Without this case an empty key would give `%""%`, which asks for an empty pair of quotes and
    // so misses lists that hold only real keys.
    if (key.isEmpty())
        return QStringLiteral("%");
    QString pattern;
    // The four extra characters are the `%"` in front and the `"%` behind. Escapes can push the
    // length past this, which only costs a reallocation.
    pattern.reserve(key.size() + 4);
    pattern.append(QLatin1String("%\""));
    for (const QChar c : key) {
        // The backslash is escaped as well because it is the escape character itself. The key
        // `A_1` becomes `%"A\_1"%`, so its underscore no longer stands for any character.
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern.append(QLatin1Char('\\'));
        pattern.append(c);
    }
    pattern.append(QLatin1String("\"%"));
    return pattern;
}

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The key is bound twice because the item may itself be the PDF as well as the parent of PDFs. Use
// pdfChildKeys where the item has already been dealt with.
std::vector<QString> pdfAttachmentKeys(Connection &c, const QString &itemKey)
{
    std::vector<QString> keys;
    for (const SqlRow &row : c.query(sql::kSelectPdfAttachments, itemKey, itemKey, kPdf))
        keys.push_back(row.text(QStringLiteral("item_key")));
    return keys;
}

// Leaves the item itself out: the highlight lookups query the item first, and a PDF returned here
// again would have its highlights listed twice.
std::vector<QString> pdfChildKeys(Connection &c, const QString &itemKey)
{
    std::vector<QString> keys;
    for (const SqlRow &row : c.query(sql::kSelectPdfChildren, itemKey, kPdf))
        keys.push_back(row.text(QStringLiteral("item_key")));
    return keys;
}

// Appends instead of returning a list, so that getHighlights can gather several parents into one
// vector and sort it once at the end.
void appendHighlights(Connection &c, const QString &parentKey, std::vector<HighlightRow> &out)
{
    for (const SqlRow &row : c.query(sql::kSelectHighlights, parentKey))
        out.push_back(HighlightRow::fromSql(row));
}

// Keeps a NULL column as JSON null, distinct in the log from a stored empty text.
nlohmann::ordered_json optionalJson(const std::optional<QString> &value)
{
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

// Used for the debug line of hasHighlights only. The ordered JSON type keeps the fields in the
// order written here.
QString describe(const std::vector<HighlightRow> &rows)
{
    auto list = nlohmann::ordered_json::array();
    for (const HighlightRow &h : rows) {
        list.push_back({
            {"annotation_key", optionalJson(h.annotationKey)},
            {"parent_item_key", optionalJson(h.parentItemKey)},
            {"annotation_type", optionalJson(h.annotationType)},
            {"annotation_text", optionalJson(h.annotationText)},
            {"annotation_comment", optionalJson(h.annotationComment)},
            {"annotation_color", optionalJson(h.annotationColor)},
            {"annotation_page_label", optionalJson(h.annotationPageLabel)},
            {"tags", optionalJson(h.tags)},
        });
    }
    // An indent of -1 puts everything on one line. With the replace handler, invalid UTF-8 turns
    // into a replacement character; the default handler would throw and fail the lookup that is
    // merely being logged.
    return QString::fromStdString(list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// itemRowToMap of the current row of the collection query, read by column
// position (the query's order) instead of by name.
ItemRow listedItemRow(const Statement &statement)
{
    // The positions 0 to 9 must follow the column order of kSelectCollectionItems: a column moved
    // there without a change here puts values into the wrong fields with no error. Columns 1 to 5
    // keep NULL as none, while the key and the four flags are read as plain text.
    ItemRow item;
    item.itemKey = toText(statement.value(0));
    item.title = toOptionalText(statement.value(1));
    item.author = toOptionalText(statement.value(2));
    item.year = toOptionalText(statement.value(3));
    item.itemType = toOptionalText(statement.value(4));
    item.contentType = toOptionalText(statement.value(5));
    item.hasNotes = toText(statement.value(6));
    item.hasPdfContent = toText(statement.value(7));
    item.hasHighlights = toText(statement.value(8));
    item.hasAbstract = toText(statement.value(9));
    return item;
}

// The order of the two questions decides the answer. Stored text wins, so an item with one PDF
// read and another unread is "true"; "unavailable" is reached only when no text row was found but
// a PDF exists.
QString pdfContentStatusOf(Connection &c, const QString &itemKey)
{
    if (c.exists(sql::kHasPdfContentRow, itemKey, itemKey))
        return text(flag::kTrue);
    if (c.exists(sql::kHasPdf, itemKey, kPdf, itemKey, kPdf))
        return text(flag::kUnavailable);
    return text(flag::kFalse);
}

// Rows whose status one database call looks up: the statements run in
// microseconds, a round trip to the worker and back through the event loop
// costs far more, and the statuses still arrive in steps on a large list.
// The first call is short, so the rows on screen get theirs at once and an
// operation queued right after the listing does not wait long behind it.
constexpr int kFirstStatusesPerCall = 50;
// Both limits count rows that are still "loading", not rows passed over. A list of 600 such rows
// takes four calls, of 50, 250, 250 and 50.
constexpr int kStatusesPerCall = 250;

// The PDF status walk over one list. The list is held weakly, so dropping it
// everywhere ends the walk at the next row.
QCoro::Task<> walkPdfContentStatus(IndexDatabase &database, std::weak_ptr<ItemRowList> weak, int length)
{
    // Each round collects keys on the event loop, looks them up on the worker and writes the
    // results back on the event loop. The loop has no step of its own because the collecting loop
    // inside advances `next`.
    for (int next = 0; next < length;) {
        // Copies of the positions and keys, so the worker never touches the list. The operation
        // handed to withRetry shares the vector with this coroutine, which needs the positions
        // again after the lookup; nothing changes it once it is filled.
        auto chunk = std::make_shared<std::vector<std::pair<int, QString>>>();
        {
            // This strong reference ends with the block, before the wait below. Held any longer,
            // it would keep a list alive that everyone else had dropped.
            auto rows = weak.lock();
            // A changed length means the remembered positions may point at other rows, so the walk
            // ends instead of writing to them.
            if (!rows || rows->size() != length)
                co_return;
            const int limit = next == 0 ? kFirstStatusesPerCall : kStatusesPerCall;
            for (; next < length && static_cast<int>(chunk->size()) < limit; ++next) {
                if (rows->at(next).hasPdfContent == QLatin1String(flag::kLoading))
                    chunk->emplace_back(next, rows->at(next).itemKey);
            }
        }
        // The collecting loop stops only at the limit or at the end of the list, so an empty chunk
        // means the end was reached and `continue` leaves the outer loop. It saves a database call
        // with nothing to ask.
        if (chunk->empty())
            continue;
        // One transaction for the whole chunk: outside one, every statement
        // takes and drops the file lock and checks the file for changes.
        auto asking = database.withRetry([chunk](Connection &c) {
            // The references are valid because the transaction runs the lambda before it returns.
            // The result vector is created inside, so a retried attempt starts empty and cannot
            // carry over statuses from a failed one.
            return c.transaction([&c, &chunk] {
                std::vector<QString> statuses;
                statuses.reserve(chunk->size());
                for (const auto &entry : *chunk)
                    statuses.push_back(pdfContentStatusOf(c, entry.second));
                return statuses;
            });
        });
        const std::vector<QString> statuses = co_await std::move(asking);
        // Statuses come back in chunk order, so index k ties a status to its row: with chunk
        // positions 3 and 7, `statuses[1]` goes to row 7.
        for (size_t k = 0; k < statuses.size(); ++k) {
            // Each announcement may change the list, so it is checked again
            // before every row.
            auto rows = weak.lock();
            if (!rows || rows->size() != length)
                co_return;
            rows->setHasPdfContent((*chunk)[k].first, statuses[k]);
        }
    }
}

} // namespace

QCoro::Task<std::shared_ptr<ItemRowList>> IndexDatabase::getCollectionItems(QString collectionKey, QString groupId)
{
    // A group library's key replaces whatever groupId was passed. The emptied collection key then
    // yields the pattern `%`, so only the group id narrows the result.
    if (isGroupLibraryKey(collectionKey)) {
        groupId = collectionKey;
        collectionKey = QString(QLatin1String(""));
    }
    // The personal library is the empty group id, never NULL.
    if (groupId.isNull())
        groupId = QString(QLatin1String(""));
    const QString pattern = membershipPattern(collectionKey);
    // Pattern and group id are captured by value, as the operation runs on the worker and may run
    // up to three times.
    auto reading = withRetry([pattern, groupId](Connection &c) {
        auto statement = c.prepare(sql::kSelectCollectionItems);
        statement.bind(1, pattern);
        statement.bind(2, groupId);
        // Local to the operation, so rows read before a failure are discarded with that attempt
        // and never appear twice.
        std::vector<ItemRow> rows;
        while (statement.step())
            rows.push_back(listedItemRow(statement));
        return rows;
    });
    auto rows = co_await std::move(reading);
    auto list = std::make_shared<ItemRowList>(std::move(rows));
    // The walk is started but not awaited, so the list is returned without waiting for all
    // statuses and a failing walk cannot fail the listing. The returned pointer and its copies
    // keep the list alive; the walk does not.
    auto walk = fillPdfContentStatus(list);
    platform::spawn(std::move(walk), nullptr, QStringLiteral("Error loading PDF content status: "));
    co_return list;
}

QCoro::Task<> IndexDatabase::fillPdfContentStatus(std::shared_ptr<ItemRowList> rows)
{
    if (!rows)
        co_return;
    std::weak_ptr<ItemRowList> weak = rows;
    // The length every later check compares against, so it has to be read before the reference is
    // dropped.
    const int length = rows->size();
    // A coroutine's parameters live as long as its frame. Without this reset the walk would hold
    // the list itself, and dropping it elsewhere would never end the walk.
    rows.reset();
    std::exception_ptr error;
    try {
        auto walking = walkPdfContentStatus(*this, weak, length);
        co_await std::move(walking);
    } catch (...) {
        // Kept rather than passed on at once, so that listeners still get the finished signal
        // after a failure.
        error = std::current_exception();
    }
    // Also emitted when the walk stopped early over a changed length, so the signal does not prove
    // that every row has its final status.
    if (auto list = weak.lock())
        Q_EMIT list->pdfContentStatusFinished();
    if (error)
        std::rethrow_exception(error);
}

// Shares its lookup with the background walk, so a single question and the list follow the same
// rules.
QCoro::Task<QString> IndexDatabase::getPdfContentStatus(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return pdfContentStatusOf(c, itemKey); });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::vector<std::optional<QString>>> IndexDatabase::getPdfTexts(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) {
        std::vector<std::optional<QString>> texts;
        for (const QString &attachment : pdfAttachmentKeys(c, itemKey)) {
            const auto rows = c.query(sql::kSelectPdfText, attachment);
            // A missing row adds nothing while a row with NULL text adds an empty entry. Three
            // attachments, one without a row and one with NULL text, give two entries.
            if (!rows.empty())
                texts.push_back(toOptionalText(rows.front().at(0)));
        }
        return texts;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::vector<HighlightRow>> IndexDatabase::getHighlights(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) {
        std::vector<HighlightRow> rows;
        appendHighlights(c, itemKey, rows);
        // The item's own highlights are already in, which also covers an item that is itself a
        // PDF. Sorting waits until all parents are gathered, so the page order runs across
        // attachments.
        for (const QString &attachment : pdfChildKeys(c, itemKey))
            appendHighlights(c, attachment, rows);
        sortByPageLabel(rows);
        return rows;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::vector<NoteRow>> IndexDatabase::getNoteRows(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) {
        std::vector<NoteRow> notes;
        for (const SqlRow &row : c.query(sql::kSelectNoteRows, itemKey, itemKey))
            notes.push_back(NoteRow::fromSql(row));
        return notes;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::vector<NoteRow>> IndexDatabase::getNotes(QString itemKey)
{
    // Cleaned on the worker: notes may hold megabytes of embedded images.
    auto reading = withRetry([itemKey](Connection &c) {
        std::vector<NoteRow> notes;
        for (const SqlRow &row : c.query(sql::kSelectNoteRows, itemKey, itemKey))
            notes.push_back(cleanNoteRow(NoteRow::fromSql(row)));
        return notes;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<std::optional<QString>> IndexDatabase::getAbstract(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) -> std::optional<QString> {
        const auto rows = c.query(sql::kSelectAbstract, itemKey);
        // No row and a NULL abstract both end as none, and the caller cannot tell them apart.
        if (rows.empty())
            return std::nullopt;
        return toOptionalText(rows.front().at(0));
    });
    auto result = co_await std::move(reading);
    co_return result;
}

namespace {

// Notes are tested with the statement getNoteRows reads from, and PDF text with the one behind the
// "true" status, so these flags agree with what those methods find.
IndexDatabase::ItemSources sourcesOf(Connection &c, const QString &itemKey)
{
    IndexDatabase::ItemSources sources;
    sources.abstract = c.exists(sql::kHasAbstract, itemKey);
    sources.notes = c.exists(sql::kSelectNoteRows, itemKey, itemKey);
    sources.highlights = c.exists(sql::kHasItemHighlights, itemKey, itemKey);
    sources.pdfText = c.exists(sql::kHasPdfContentRow, itemKey, itemKey);
    return sources;
}

} // namespace

QCoro::Task<IndexDatabase::ItemSources> IndexDatabase::getItemSources(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return sourcesOf(c, itemKey); });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<QHash<QString, IndexDatabase::ItemSources>> IndexDatabase::getItemSourcesOf(QStringList itemKeys)
{
    auto reading = withRetry([itemKeys](Connection &c) {
        QHash<QString, ItemSources> sources;
        sources.reserve(itemKeys.size());
        // A key given twice is looked up twice but leaves one entry. A key that matches nothing
        // still gets an entry, with all four flags false.
        for (const QString &key : itemKeys)
            sources.insert(key, sourcesOf(c, key));
        return sources;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<bool> IndexDatabase::hasAbstract(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return c.exists(sql::kHasAbstract, itemKey); });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<bool> IndexDatabase::hasPdf(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return c.exists(sql::kHasPdf, itemKey, kPdf, itemKey, kPdf); });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<bool> IndexDatabase::hasHighlights(QString itemKey)
{
    // The item's own highlights are loaded in full because they are logged; for the PDF children
    // an existence check is enough, and the first hit ends the search. A retried attempt writes
    // the log line again.
    auto reading = withRetry([itemKey](Connection &c) {
        std::vector<HighlightRow> direct;
        appendHighlights(c, itemKey, direct);
        platform::debugLog(QStringLiteral("###### Direct Highlights: ") + describe(direct));
        if (!direct.empty())
            return true;
        for (const QString &attachment : pdfChildKeys(c, itemKey)) {
            if (c.exists(sql::kHasHighlightRow, attachment))
                return true;
        }
        return false;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<bool> IndexDatabase::hasNotes(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return c.exists(sql::kSelectNoteRows, itemKey, itemKey); });
    auto result = co_await std::move(reading);
    co_return result;
}

QCoro::Task<QString> IndexDatabase::getItemTitle(QString itemKey)
{
    // Only the query is inside withRetry. The checks below run after it, so a missing item or
    // title fails at once instead of going through three attempts and 1.5 seconds of waiting.
    auto reading = withRetry([itemKey](Connection &c) { return c.query(sql::kSelectTitle, itemKey); });
    const auto rows = co_await std::move(reading);
    if (rows.empty())
        throw AppError(QStringLiteral("Item not found in DB: ") + itemKey);
    const std::optional<QString> title = toOptionalText(rows.front().at(0));
    if (!title)
        throw AppError(QStringLiteral("Item has no title: ") + itemKey);
    co_return *title;
}

QCoro::Task<ItemMetadata> IndexDatabase::getItemMetadata(QString itemKey)
{
    // As in getItemTitle, the missing-row check stays outside the retried operation. Unlike there,
    // a NULL title is no failure and comes back as none.
    auto reading = withRetry([itemKey](Connection &c) { return c.query(sql::kSelectMetadata, itemKey); });
    const auto rows = co_await std::move(reading);
    if (rows.empty())
        throw AppError(QStringLiteral("Item not found in DB: ") + itemKey);
    const SqlRow &row = rows.front();
    co_return ItemMetadata{
        toOptionalText(row.value(QStringLiteral("title"))),
        toOptionalText(row.value(QStringLiteral("author"))),
        toOptionalText(row.value(QStringLiteral("year"))),
        toOptionalText(row.value(QStringLiteral("abstract"))),
    };
}

QCoro::Task<PdfFiles> IndexDatabase::loadPdfContent(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) {
        PdfFiles files;
        for (const QString &attachment : pdfAttachmentKeys(c, itemKey)) {
            const auto rows = c.query(sql::kSelectPdfTextAndTitle, attachment);
            if (rows.empty())
                continue;
            const SqlRow &row = rows.front();
            // A NULL file title falls back to a fixed name, while NULL text is passed on as none.
            PdfFile file{
                attachment,
                toOptionalText(row.value(QStringLiteral("file_title"))).value_or(QStringLiteral("Untitled.pdf")),
                toOptionalText(row.value(QStringLiteral("pdf_content"))),
            };
            // File names are unique in the result: a later attachment replaces an earlier one of
            // the same name and keeps its place. Titles a.pdf, b.pdf, a.pdf give two entries, the
            // first with the third attachment's key and text. Attachments without a title share
            // the fallback name and so also end up as one entry.
            auto same = std::find_if(files.begin(), files.end(),
                                     [&](const PdfFile &existing) { return existing.filename == file.filename; });
            if (same != files.end())
                *same = std::move(file);
            else
                files.push_back(std::move(file));
        }
        return files;
    });
    auto result = co_await std::move(reading);
    co_return result;
}

} // namespace folvia::storage
