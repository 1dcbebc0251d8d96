// SPDX-License-Identifier: MIT
#include "index_writers.h"
#include "index_database.h"
#include "index_schema.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/connection.h>
#include <platform/text.h>

namespace folvia::storage {

using platform::AppError;
using platform::sqlite::Connection;
using platform::sqlite::SqlRow;
using platform::sqlite::Statement;

namespace {

// Stores and removes items, notes, highlights and PDF texts in the index database, and finds the
// key an item belongs under. IndexWriters binds a record to statements picked by slot and wraps
// writes of several statements in a savepoint. The IndexDatabase coroutines pass such a write, or
// a read, to withRetry as a lambda and await it. The table below is indexed by Slot, so its order
// must follow that enum.
constexpr std::string_view kWriterSql[] = {
    sql::kUpsertItem,      sql::kDeleteNote,       sql::kInsertNote,       sql::kDeleteHighlight,
    sql::kInsertHighlight, sql::kDeletePdfContent, sql::kInsertPdfContent, sql::kSelectItemTypes,
    sql::kDeleteItem,      sql::kWriterSavepoint,  sql::kWriterRelease,    sql::kWriterRollbackTo,
};

} // namespace

IndexWriters::IndexWriters(Connection &c) : m_connection(&c)
{
}

IndexWriters::~IndexWriters() = default;

// Looks the statement up on the first use of a slot and keeps it in m_statements, so later calls
// on the same object skip the connection.
Statement &IndexWriters::statement(Slot slot)
{
    // Catches a missing or extra entry, but not two swapped ones, which would run the wrong SQL.
    static_assert(std::size(kWriterSql) == SlotCount);
    auto &prepared = m_statements[static_cast<size_t>(slot)];
    if (!prepared)
        prepared.emplace(m_connection->cached(kWriterSql[slot]));
    return **prepared;
}

template <typename... Args> void IndexWriters::run(Slot slot, const Args &...args)
{
    Statement &s = statement(slot);
    try {
        s.bindAll(args...);
        s.run();
    } catch (...) {
        // The next run of this slot binds the same statement object, and SQLite rejects bindings
        // on a statement that was stepped and not reset.
        s.reset();
        throw;
    }
    s.reset();
}

// Makes the statements in f take effect together or not at all. Outside a transaction the
// savepoint opens one and its release commits; inside one, the outer transaction still decides.
template <typename F> void IndexWriters::atomically(F &&f)
{
    run(Savepoint);
    try {
        f();
    } catch (...) {
        // A failure may already have ended the transaction, and the
        // savepoint with it.
        if (m_connection->inTransaction()) {
            try {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release
                // must follow to remove it.
                run(RollbackTo);
                run(Release);
            } catch (...) {
                // The writer's own failure is the one to pass on.
            }
        }
        throw;
    }
    run(Release);
}

// Arguments follow the column list of kUpsertItem, where the parent key comes after the abstract.
// Replacing drops the old row, so note and vector_value, which are not listed, become NULL.
void IndexWriters::upsertItem(const ItemRecord &item)
{
    // One statement: atomic without a savepoint.
    run(UpsertItem, item.itemKey, item.lastModifiedVersion, item.collections, item.groupId, item.title, item.author,
        item.year, item.itemType, item.contentType, item.abstract, item.parentItemKey, item.lastModified);
}

// note_key is not unique in notes_table, so without the delete, storing one note twice would leave
// two rows.
void IndexWriters::upsertNote(const NoteRecord &note)
{
    atomically([&] {
        run(DeleteNote, note.noteKey);
        run(InsertNote, note.noteKey, note.parentItemKey, note.noteContent);
    });
}

void IndexWriters::upsertHighlight(const HighlightRecord &h)
{
    atomically([&] {
        run(DeleteHighlight, h.annotationKey);
        run(InsertHighlight, h.annotationKey, h.parentItemKey, h.annotationType, h.annotationText, h.annotationComment,
            h.annotationColor, h.annotationPageLabel, h.tags);
    });
}

void IndexWriters::upsertPdfContent(const PdfContentRecord &pdf)
{
    // No unique constraint on pdf_content gives OR REPLACE anything to act on; the delete is what
    // removes the previous text.
    atomically([&] {
        run(DeletePdfContent, pdf.itemKey);
        run(InsertPdfContent, pdf.itemKey, pdf.fileTitle, pdf.pdfContent);
    });
}

// Reads the types before the row goes, since they decide which other table holds the item's
// content. A note also loses its notes_table row; an unknown key changes nothing. Rows of children
// stay.
void IndexWriters::deleteItem(const QString &itemKey)
{
    atomically([&] {
        Statement &select = statement(SelectItemTypes);
        std::optional<std::pair<QString, QString>> types;
        try {
            select.bindAll(itemKey);
            if (select.step())
                types.emplace(select.text(0), select.text(1));
        } catch (...) {
            select.reset();
            throw;
        }
        // Ends the read on items before the deletes start.
        select.reset();
        if (types) {
            if (types->first == QLatin1String("note"))
                run(DeleteNote, itemKey);
            else if (types->first == QLatin1String("annotation"))
                run(DeleteHighlight, itemKey);
            if (types->second == QLatin1String(kPdfContentType))
                run(DeletePdfContent, itemKey);
        }
        run(DeleteItem, itemKey);
    });
}

// Builds a writer for a single record; a loop can keep one instance instead, as deleteItems does.
void IndexWriters::upsertItem(Connection &c, const ItemRecord &item)
{
    IndexWriters(c).upsertItem(item);
}

void IndexWriters::upsertNote(Connection &c, const NoteRecord &note)
{
    IndexWriters(c).upsertNote(note);
}

void IndexWriters::upsertHighlight(Connection &c, const HighlightRecord &highlight)
{
    IndexWriters(c).upsertHighlight(highlight);
}

void IndexWriters::upsertPdfContent(Connection &c, const PdfContentRecord &pdf)
{
    IndexWriters(c).upsertPdfContent(pdf);
}

void IndexWriters::deleteItem(Connection &c, const QString &itemKey)
{
    IndexWriters(c).deleteItem(itemKey);
}

// The record is taken by value and captured by copy, so neither the suspension nor a repeated
// attempt depends on the caller's object.
QCoro::Task<> IndexDatabase::upsertItem(ItemRecord item)
{
    auto writing = withRetry([item](Connection &c) { IndexWriters::upsertItem(c, item); });
    co_await std::move(writing);
}

QCoro::Task<> IndexDatabase::upsertNote(NoteRecord note)
{
    auto writing = withRetry([note](Connection &c) { IndexWriters::upsertNote(c, note); });
    co_await std::move(writing);
}

QCoro::Task<> IndexDatabase::upsertHighlight(HighlightRecord highlight)
{
    auto writing = withRetry([highlight](Connection &c) { IndexWriters::upsertHighlight(c, highlight); });
    co_await std::move(writing);
}

QCoro::Task<> IndexDatabase::upsertPdfContent(PdfContentRecord pdf)
{
    auto writing = withRetry([pdf](Connection &c) { IndexWriters::upsertPdfContent(c, pdf); });
    co_await std::move(writing);
}

QCoro::Task<> IndexDatabase::deleteItem(QString itemKey)
{
    auto deleting = withRetry([itemKey](Connection &c) { IndexWriters::deleteItem(c, itemKey); });
    co_await std::move(deleting);
}

QCoro::Task<SqlRow> IndexDatabase::getItemRow(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) { return c.query(sql::kSelectItemRow, itemKey); });
    auto rows = co_await std::move(reading);
    // A missing row is an answer, not a failed attempt: it is not retried.
    if (rows.empty())
        throw AppError(QStringLiteral("Item not found in DB: ") + itemKey);
    co_return std::move(rows.front());
}

QCoro::Task<QString> IndexDatabase::getTopParentKey(QString itemKey)
{
    auto readingItem = getItemRow(itemKey);
    const SqlRow item = co_await std::move(readingItem);
    const QString itemType = item.text(QStringLiteral("item_type"));
    const QString contentType = item.text(QStringLiteral("content_type"));
    const QString parent = item.text(QStringLiteral("parent_item_key"));

    // Stays empty for a null or blank parent key, which skips the second read and both branches
    // that need it.
    std::optional<SqlRow> parentRow;
    if (!parent.isNull() && !platform::isBlank(parent)) {
        auto reading = getItemRow(parent);
        auto row = co_await std::move(reading);
        parentRow = std::move(row);
    }

    if (parentRow && itemType == QLatin1String("annotation")) {
        const QString grandParent = parentRow->text(QStringLiteral("parent_item_key"));
        if (parentRow->text(QStringLiteral("content_type")) == QLatin1String(kPdfContentType) &&
            !grandParent.isEmpty()) {
            platform::debugLog(QStringLiteral("top parent item key: ") + grandParent);
            co_return grandParent;
        }
        co_return parent;
    }
    if (parentRow && itemType == QLatin1String("note")) {
        const QString grandParent = parentRow->text(QStringLiteral("parent_item_key"));
        if (parentRow->text(QStringLiteral("item_type")) == QLatin1String("note") && !grandParent.isEmpty())
            co_return grandParent;
        co_return parent;
    }
    if (contentType == QLatin1String(kPdfContentType) && !parent.isEmpty())
        co_return parent;
    // Reached by top-level items, but also by attachments other than PDFs, which give their own
    // key even when they have a parent.
    co_return itemKey;
}

} // namespace folvia::storage
