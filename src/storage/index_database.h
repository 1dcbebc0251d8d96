// SPDX-License-Identifier: MIT
#pragma once

#include <storage/index_writers.h>
#include <storage/item_row.h>
#include <storage/retrying_run.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/large_block.h>
#include <platform/sqlite/database.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace folvia::storage {

// A collection's stored column text, followed by
// IndexDatabase::kColumnTextPadding zero bytes, in a large block of its own.
// Whoever it is handed to may keep the block and change the text in it: a
// reader can leave the cell texts where they stand.
struct ColumnText {
    std::shared_ptr<char> block;
    std::size_t size = 0;

    std::string_view view() const { return {block.get(), size}; }
};

// The room a store writes a list's text into, a large block kept from one
// store to the next: a list of hundreds of megabytes is written again and
// again during an AI run, and mapping that much anew each time is most of
// the cost of a store.
class ColumnTextBuffer {
public:
    // The first `bytes` bytes of the room, uninitialised; what is written
    // there is the text.
    char *resize(std::size_t bytes);
    std::string_view text() const { return {m_block.get(), m_size}; }
    void release();

private:
    platform::LargeBlockPtr<char> m_block;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

namespace detail {
template <typename T> struct TaskResult;
template <typename T> struct TaskResult<QCoro::Task<T>> {
    using type = T;
};
} // namespace detail

// The index database (folvia_index.db: the local mirror of the Zotero
// libraries) and the columns database (folvia_columns.db: the custom columns
// of each collection). One service opens both, one at a time, and runs every
// index operation through withRetry. The program keeps one instance; tests
// build their own.
//
// Every asynchronous operation runs on the event loop; the SQL runs on the
// database's worker. The service must outlive the operations it started,
// including the PDF status walk that getCollectionItems leaves running.
class IndexDatabase {
public:
    static constexpr int kMaxAttempts = 3;
    // Zero bytes after the column text handed to a reader.
    static constexpr std::size_t kColumnTextPadding = 64;

    IndexDatabase(WorkspacePaths &paths, platform::Sleeper &sleeper);
    ~IndexDatabase();
    IndexDatabase(const IndexDatabase &) = delete;
    IndexDatabase &operator=(const IndexDatabase &) = delete;

    // --- Opening ---------------------------------------------------------

    // The open index database, opened (and created or upgraded) when there is
    // none. An open failure is passed on and leaves the handle unset.
    QCoro::Task<platform::sqlite::DatabasePtr> getDatabase();

    // The open columns database, likewise (version 1, no upgrade step).
    QCoro::Task<platform::sqlite::DatabasePtr> getColumnsDatabase();

    // Runs action (a callable returning QCoro::Task<T>) under the opening
    // flag, which covers both databases: waits in 10 ms steps while another
    // opening runs, sets the flag, and clears it when the action ends,
    // whatever the outcome. Gives the action's result or its failure.
    template <typename F> auto runWhileOpening(F action) -> std::invoke_result_t<F &>;

    bool isOpening() const { return m_opening; }
    bool hasIndexHandle() const { return m_index != nullptr; }
    bool hasColumnsHandle() const { return m_columns != nullptr; }

    // Runs op, a synchronous R(Connection&), on the index database's worker,
    // up to three attempts; each attempt opens the database first when
    // needed, so an open failure is retried too. Waits 500 ms after the first
    // failure and 1,000 ms after the second; the third failure is passed on
    // unchanged. Nothing is logged.
    template <typename F>
    auto withRetry(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>;

    // withRetry(op) with op inside one transaction: the way to store a page
    // of items, notes, annotations and PDF texts at once with IndexWriters.
    // A failure rolls the whole batch back before the next attempt.
    template <typename F> auto batch(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>;

    // --- Files -----------------------------------------------------------

    // folvia_index.db / folvia_columns.db in the workspace folder, or in the
    // application-support folder when database_directory is unset. The folder
    // is read on every call. With a workspace folder set, a legacy file
    // (folvia_index / folvia_columns) is first renamed to the .db name when
    // that name is free.
    QString indexDatabasePath() const;
    QString columnsDatabasePath() const;

    // Moves folder/name to folder/name.db when the first is a file and the
    // second does not exist; true when it moved the file. A failing rename
    // raises AppError.
    static bool renameLegacyDatabaseFile(const QString &folder, const QString &name);

    // Closes both connections, each handle cleared as its connection is
    // closed (before any file is touched), then deletes both database files
    // with their -journal, -wal and -shm companions; under the opening flag. A failure is passed on;
    // the next operation opens (and creates) the databases again.
    QCoro::Task<> closeAndDeleteFiles();

    // The same for the index database alone: the columns database (the
    // user's custom columns and AI answers, which no sync can bring back)
    // stays open and untouched. The local-cache reset uses this.
    QCoro::Task<> closeAndDeleteIndexFiles();

    // --- Schema steps ----------------------------------------------------

    // The index database's schema: version 2, create step createSchema,
    // upgrade step onUpgrade, and on every open createSchema again and a
    // 32 MiB page cache.
    static platform::sqlite::Schema indexSchema();
    // Version 1, create step createColumnsSchema (also run on every open).
    static platform::sqlite::Schema columnsSchema();

    // Writes "Upgrading database from version X to Y" for a file below
    // version 2 and runs no statement: the file keeps its tables.
    static void onUpgrade(platform::sqlite::Connection &c, int oldVersion, int newVersion);
    static void createColumnsSchema(platform::sqlite::Connection &c, int version);

    // --- Columns ---------------------------------------------------------
    // The only SQL on custom_columns: one reader and one writer of a
    // collection's stored list, the JSON text as it is. Neither is retried.

    // Hands the stored column text of a collection to `reader` on the columns
    // database's worker. The text is only valid during the call and is
    // followed by kColumnTextPadding zero bytes, so a parser that reads ahead
    // can take it where it is. False when the collection has no row; a NULL
    // text raises AppError, and what `reader` throws reaches the caller.
    QCoro::Task<bool> readCollectionColumns(QString collectionId, std::function<void(std::string_view)> reader);
    // The same, the text handed over with its block.
    QCoro::Task<bool> readCollectionColumns(QString collectionId, std::function<void(ColumnText)> reader);

    // Stores the whole column list of a collection (insert or replace):
    // `encode` writes the list's JSON text into the buffer it is handed, on
    // the worker, so the caller's thread never encodes or waits for a store.
    // The buffer keeps its room from one store to the next: a list of
    // hundreds of megabytes is written again and again during an AI run.
    // last_modified is stored as given. With answersUpTo, the collection's
    // logged answers of that generation and earlier, which the list now
    // holds, are cleared in the same transaction. Gives the bytes of the text.
    QCoro::Task<quint64> storeCollectionColumns(QString collectionId, std::function<void(ColumnTextBuffer &)> encode,
                                                QString lastModified, std::optional<qint64> answersUpTo = std::nullopt);
    // The same for a short text written into a string.
    QCoro::Task<quint64> storeCollectionColumns(QString collectionId, std::function<void(std::string &)> encode,
                                                QString lastModified);

    // The answers log: cells stored one by one between two stores of a
    // collection's whole list, so that a crash loses few answers while the
    // list itself is written seldom. Each answer names its column by `name`
    // and carries the generation of the change that made it.
    struct LoggedAnswer {
        qint64 generation = 0;
        QString column;
        QString itemKey;
        QString text;
    };
    // Appends the answers to the collection's log in one transaction; gives
    // the bytes of their texts.
    QCoro::Task<quint64> logColumnAnswers(QString collectionId, std::vector<LoggedAnswer> answers);
    // The collection's logged answers, oldest first.
    QCoro::Task<std::vector<LoggedAnswer>> readColumnAnswers(QString collectionId);

    // Gives back the room the stores kept for the list's text, once no more
    // stores are coming for a while: a writer gone idle holds no copy of a
    // list of hundreds of megabytes. Freed on the worker.
    QCoro::Task<> releaseColumnText();

    // --- Writers (each one withRetry call, one transaction) ---------------

    QCoro::Task<> upsertItem(ItemRecord item);
    QCoro::Task<> upsertNote(NoteRecord note);
    QCoro::Task<> upsertHighlight(HighlightRecord highlight);
    QCoro::Task<> upsertPdfContent(PdfContentRecord pdf);
    QCoro::Task<> deleteItem(QString itemKey);

    // The whole items row (all fourteen columns by name). Raises AppError
    // "Item not found in DB: " + key when there is none (not retried).
    QCoro::Task<platform::sqlite::SqlRow> getItemRow(QString itemKey);

    // The key of the top-level item the item belongs to: its own key for a
    // top-level item, the parent for a child note or attachment, the
    // attachment's parent for an annotation on a PDF. Fails when the item or
    // a stated parent has no row.
    QCoro::Task<QString> getTopParentKey(QString itemKey);

    // --- Queries (each one withRetry call) --------------------------------

    // The top-level items of a collection ordered by title, NULL titles last.
    // A key of digits only names a whole group library (group id = key).
    // The list comes back at once with hasPdfContent "loading" for items with
    // a PDF; a walk started in the background (fillPdfContentStatus) then
    // writes each final status into the same list.
    QCoro::Task<std::shared_ptr<ItemRowList>> getCollectionItems(QString collectionKey, QString groupId);

    // Replaces each "loading" by getPdfContentStatus of its row, in place,
    // announcing every change; the statuses of a few hundred rows are looked
    // up in one database call. Stops when the list changes length or is
    // dropped by every holder; a failure stops it and is passed on. Emits
    // pdfContentStatusFinished when it ends with the list alive.
    QCoro::Task<> fillPdfContentStatus(std::shared_ptr<ItemRowList> rows);

    // "true" when the item (being a PDF) or any PDF child has stored text,
    // else "unavailable" when it is or has a PDF, else "false".
    QCoro::Task<QString> getPdfContentStatus(QString itemKey);

    // The stored texts (entries may be NULL) of the item's PDF attachments,
    // the item itself included when it is a PDF; attachments without a row add nothing.
    QCoro::Task<std::vector<std::optional<QString>>> getPdfTexts(QString itemKey);

    // Highlights on the item and on its PDF children, sorted by page label.
    QCoro::Task<std::vector<HighlightRow>> getHighlights(QString itemKey);

    // The item's child notes, or the note itself, as stored (HTML).
    QCoro::Task<std::vector<NoteRow>> getNoteRows(QString itemKey);
    // getNoteRows with every note_content as plain text (cleanNoteRow).
    QCoro::Task<std::vector<NoteRow>> getNotes(QString itemKey);

    // The abstract; none when there is no row or it is NULL.
    QCoro::Task<std::optional<QString>> getAbstract(QString itemKey);

    // Which sources the item has, by existence queries alone (no text is
    // read): a non-empty abstract, a note, a highlight on it or a PDF
    // attachment, and a stored PDF text row. One withRetry call.
    struct ItemSources {
        bool abstract = false;
        bool notes = false;
        bool highlights = false;
        bool pdfText = false;
    };
    QCoro::Task<ItemSources> getItemSources(QString itemKey);
    // The same for many items in one withRetry call: the badges of a screen
    // of rows cost one trip to the database thread, not one per row.
    QCoro::Task<QHash<QString, ItemSources>> getItemSourcesOf(QStringList itemKeys);

    QCoro::Task<bool> hasAbstract(QString itemKey);
    QCoro::Task<bool> hasPdf(QString itemKey);
    QCoro::Task<bool> hasHighlights(QString itemKey);
    QCoro::Task<bool> hasNotes(QString itemKey);

    // The title; raises AppError when there is no row or the title is NULL.
    QCoro::Task<QString> getItemTitle(QString itemKey);
    // title, author, year and abstract; raises AppError when there is no row.
    QCoro::Task<ItemMetadata> getItemMetadata(QString itemKey);

    // The item's PDF attachments (itself included when it is a PDF) that have
    // stored text, by file name.
    QCoro::Task<PdfFiles> loadPdfContent(QString itemKey);

    // --- Incremental sync (index_sync_queries.cpp) -----------------------

    // What the sync needs to know of an item's stored row.
    struct StoredItem {
        QString groupId; // "" for the personal library
        qint64 lastModifiedVersion = 0;
        std::optional<QString> abstract; // none when the column is NULL
    };
    // The item's library, version and abstract; none when it has no row.
    QCoro::Task<std::optional<StoredItem>> getStoredItem(QString itemKey);
    // The keys of the item's children in that library and of their children
    // (annotations on an attachment), deepest first.
    QCoro::Task<QStringList> getDescendantKeys(QString itemKey, QString groupId);
    // Removes every item's row with its note, annotation or PDF text row, all
    // in one transaction. Missing items are no failure.
    QCoro::Task<> deleteItems(QStringList itemKeys);
    // Removes a note's notes_table row, if any.
    QCoro::Task<> deleteNoteRow(QString noteKey);

    // --- End of incremental sync -----------------------------------------

private:
    QString databasePath(const QString &baseName) const;

    WorkspacePaths *m_paths;
    platform::Sleeper *m_sleeper;
    platform::sqlite::DatabasePtr m_index;
    bool m_opening = false;
    platform::sqlite::DatabasePtr m_columns;
    struct StoreRoom;
    std::shared_ptr<StoreRoom> m_columnText;
};

template <typename F> auto IndexDatabase::runWhileOpening(F action) -> std::invoke_result_t<F &>
{
    using T = typename detail::TaskResult<std::invoke_result_t<F &>>::type;
    while (m_opening) {
        auto waiting = m_sleeper->sleepFor(std::chrono::milliseconds(10));
        co_await std::move(waiting);
    }
    m_opening = true;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            auto running = action();
            co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        m_opening = false;
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        try {
            auto running = action();
            auto result = co_await std::move(running);
            value.emplace(std::move(result));
        } catch (...) {
            error = std::current_exception();
        }
        m_opening = false;
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }
}

template <typename F>
auto IndexDatabase::withRetry(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>
{
    // The index logs nothing and only waits longer after each failure: its
    // handle is opened once and shared, so it is never dropped on a lock as
    // the vectors database's is.
    return runWithRetry(
        std::move(op), kMaxAttempts, [this] { return getDatabase(); }, [](int, const std::exception_ptr &) {},
        [this](int failedAttempts, const std::exception_ptr &) {
            return m_sleeper->sleepFor(std::chrono::milliseconds(500) * failedAttempts);
        });
}

template <typename F>
auto IndexDatabase::batch(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>
{
    using R = std::invoke_result_t<F &, platform::sqlite::Connection &>;
    auto inTransaction = [op = std::move(op)](platform::sqlite::Connection &c) mutable -> R {
        return c.transaction([&]() -> R { return op(c); });
    };
    return withRetry(std::move(inTransaction));
}

} // namespace folvia::storage
