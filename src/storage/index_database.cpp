// SPDX-License-Identifier: MIT
#include "index_database.h"

#include "index_schema.h"
#include "kept_database.h"
#include "sqlite_setup.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/value_reader.h>
#include <platform/standard_folders.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <mutex>
#include <string>

namespace folvia::storage {

using platform::AppError;
using platform::sqlite::Connection;
using platform::sqlite::DatabasePtr;
using platform::sqlite::Schema;

namespace {

const QString kIndexBaseName = QString::fromLatin1(kIndexDatabaseBaseName);
const QString kColumnsBaseName = QString::fromLatin1(kColumnsDatabaseBaseName);
const QLatin1StringView kExtension(kDatabaseFileExtension);

// Removes a file when it exists; a file that cannot be removed is a failure.
void removeIfPresent(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw AppError(QStringLiteral("Failed to delete %1: %2").arg(path, file.errorString()));
}

// The database file and the journal files SQLite may leave beside it, so a
// stale journal is never applied to the file created next.
void deleteDatabaseFiles(const QString &path)
{
    removeIfPresent(path);
    for (const auto *suffix : {"-journal", "-wal", "-shm"})
        removeIfPresent(path + QLatin1String(suffix));
}

} // namespace

IndexDatabase::IndexDatabase(WorkspacePaths &paths, platform::Sleeper &sleeper) : m_paths(&paths), m_sleeper(&sleeper)
{
}

IndexDatabase::~IndexDatabase() = default;

Schema IndexDatabase::indexSchema()
{
    Schema schema;
    schema.version = kIndexSchemaVersion;
    schema.onCreate = &createSchema;
    schema.onUpgrade = &IndexDatabase::onUpgrade;
    schema.onOpen = [](Connection &c) {
        createSchema(c, kIndexSchemaVersion);
        c.execute(sql::kIndexCacheSize);
    };
    return schema;
}

Schema IndexDatabase::columnsSchema()
{
    Schema schema;
    schema.version = kColumnsSchemaVersion;
    schema.onCreate = &IndexDatabase::createColumnsSchema;
    schema.onOpen = [](Connection &c) {
        createColumnsSchema(c, kColumnsSchemaVersion);
        // Both per connection, the file is untouched. A store deletes the
        // old list and its pages take the new one at once: zeroing them
        // first (a secure-delete default some SQLite builds have) would
        // write the whole list once more. FAST still clears freed space
        // inside the table's own pages, where that costs no extra writing.
        c.execScript("PRAGMA secure_delete = FAST");
        // A store of a list of hundreds of megabytes spills the page cache
        // all along, and a spill first syncs the journal: with SQLite's
        // 2 MB cache (32 pages of 64 KB) that was most of the time a store
        // took. 8 MB already spills rarely enough.
        c.execScript("PRAGMA cache_size = -8192");
    };
    schema.pageSize = kColumnsPageSize;
    return schema;
}

QCoro::Task<DatabasePtr> IndexDatabase::getDatabase()
{
    if (DatabasePtr open = openKeptHandle(m_index))
        co_return open;
    auto opening = runWhileOpening([this]() -> QCoro::Task<DatabasePtr> {
        // The first call does the whole set-up before it returns, so the
        // open below always finds SQLite ready.
        auto setup = ensureSqliteInitialized();
        co_await std::move(setup);
        auto reopening = openOnce(
            m_index, [this] { return indexDatabasePath(); }, indexSchema());
        DatabasePtr handle = co_await std::move(reopening);
        co_return handle;
    });
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<DatabasePtr> IndexDatabase::getColumnsDatabase()
{
    if (DatabasePtr open = openKeptHandle(m_columns))
        co_return open;
    auto opening = runWhileOpening([this]() -> QCoro::Task<DatabasePtr> {
        auto reopening = openOnce(
            m_columns, [this] { return columnsDatabasePath(); }, columnsSchema());
        DatabasePtr handle = co_await std::move(reopening);
        co_return handle;
    });
    auto result = co_await std::move(opening);
    co_return result;
}

QString IndexDatabase::databasePath(const QString &baseName) const
{
    const std::optional<QString> folder = m_paths->databaseDirectory();
    if (!folder)
        return platform::joinPath(m_paths->appDataFolder(), baseName + kExtension);
    renameLegacyDatabaseFile(*folder, baseName);
    return platform::joinPath(*folder, baseName + kExtension);
}

QString IndexDatabase::indexDatabasePath() const
{
    return databasePath(kIndexBaseName);
}

QString IndexDatabase::columnsDatabasePath() const
{
    return databasePath(kColumnsBaseName);
}

bool IndexDatabase::renameLegacyDatabaseFile(const QString &folder, const QString &name)
{
    const QString legacy = platform::joinPath(folder, name);
    const QString current = platform::joinPath(folder, name + kExtension);
    if (!QFileInfo(legacy).isFile() || QFileInfo::exists(current))
        return false;
    QFile file(legacy);
    if (!file.rename(current))
        throw AppError(QStringLiteral("Failed to rename %1 to %2: %3").arg(legacy, current, file.errorString()));
    return true;
}

QCoro::Task<> IndexDatabase::closeAndDeleteFiles()
{
    auto resetting = runWhileOpening([this]() -> QCoro::Task<> {
        // Each handle is cleared before its connection is closed, so a later
        // failure never leaves the service holding a closed connection.
        if (DatabasePtr index = std::exchange(m_index, nullptr))
            co_await index->close();
        if (DatabasePtr columns = std::exchange(m_columns, nullptr))
            co_await columns->close();
        const QString indexPath = indexDatabasePath();
        const QString columnsPath = columnsDatabasePath();
        deleteDatabaseFiles(indexPath);
        deleteDatabaseFiles(columnsPath);
    });
    co_await std::move(resetting);
}

QCoro::Task<> IndexDatabase::closeAndDeleteIndexFiles()
{
    auto resetting = runWhileOpening([this]() -> QCoro::Task<> {
        if (DatabasePtr index = std::exchange(m_index, nullptr)) {
            auto closing = index->close();
            co_await std::move(closing);
        }
        deleteDatabaseFiles(indexDatabasePath());
    });
    co_await std::move(resetting);
}

void IndexDatabase::onUpgrade(Connection &c, int oldVersion, int newVersion)
{
    Q_UNUSED(c);
    if (oldVersion < 2)
        platform::debugLog(QStringLiteral("Upgrading database from version %1 to %2").arg(oldVersion).arg(newVersion));
}

void IndexDatabase::createColumnsSchema(Connection &c, int version)
{
    Q_UNUSED(version);
    c.execute(sql::kCreateCustomColumns);
    c.execute(sql::kCreateCustomColumnsIndex);
    c.execute(sql::kCreateColumnAnswers);
    c.execute(sql::kCreateColumnAnswersIndex);
}

char *ColumnTextBuffer::resize(std::size_t bytes)
{
    if (bytes > m_capacity || !m_block) {
        m_block.reset();
        m_capacity = 0;
        // A little more than asked: the next store of a growing list fits.
        const std::size_t capacity = bytes + bytes / 16;
        m_block.reset(static_cast<char *>(platform::allocateLargeBlock(capacity)));
        m_capacity = capacity;
    }
    m_size = bytes;
    return m_block.get();
}

void ColumnTextBuffer::release()
{
    m_block.reset();
    m_capacity = 0;
    m_size = 0;
}

// The text of the last store, kept with its room; stores run one at a time
// on the columns database's worker.
struct IndexDatabase::StoreRoom {
    std::mutex lock;
    ColumnTextBuffer text;
};

QCoro::Task<bool> IndexDatabase::readCollectionColumns(QString collectionId,
                                                       std::function<void(std::string_view)> reader)
{
    auto reading = readCollectionColumns(std::move(collectionId),
                                         [reader = std::move(reader)](ColumnText text) { reader(text.view()); });
    const bool found = co_await std::move(reading);
    co_return found;
}

QCoro::Task<bool> IndexDatabase::readCollectionColumns(QString collectionId, std::function<void(ColumnText)> reader)
{
    auto database = co_await getColumnsDatabase();
    // Read on the worker: a collection's list can run to hundreds of megabytes.
    auto reading = database->run([collectionId, reader = std::move(reader)](Connection &c) -> bool {
        ColumnText text;
        {
            // Held until the text is read, so the read sees the row it found.
            auto row = c.prepare(sql::kSelectColumnConfigRow);
            row.bind(1, collectionId);
            if (!row.step())
                return false;
            const QString type = row.text(1);
            if (type == QLatin1String("null"))
                throw AppError(QStringLiteral("Stored columns of collection %1 are NULL").arg(collectionId));
            auto allocate = [&text](std::size_t size) {
                text.block.reset(static_cast<char *>(platform::allocateLargeBlock(size + kColumnTextPadding)),
                                 platform::LargeBlockDeleter());
                text.size = size;
            };
            if (type == QLatin1String("text") || type == QLatin1String("blob")) {
                // Straight from the file's pages into a buffer with room
                // after it: no copy of SQLite's own in between.
                const platform::sqlite::ValueReader stored(c, sql::kColumnsTable, sql::kColumnConfigColumn,
                                                           row.int64(0));
                allocate(static_cast<std::size_t>(stored.size()));
                stored.readAll(text.block.get());
            } else {
                // A number where the list belongs: read as the text SQLite
                // gives for it, which the reader then refuses.
                auto statement = c.prepare(sql::kSelectColumnConfig);
                statement.bind(1, collectionId);
                statement.step();
                const std::string_view stored = statement.blobView(0);
                allocate(stored.size());
                std::memcpy(text.block.get(), stored.data(), stored.size());
            }
            std::memset(text.block.get() + text.size, 0, kColumnTextPadding);
        }
        reader(std::move(text));
        return true;
    });
    const bool found = co_await std::move(reading);
    co_return found;
}

QCoro::Task<quint64> IndexDatabase::storeCollectionColumns(QString collectionId,
                                                           std::function<void(std::string &)> encode,
                                                           QString lastModified)
{
    auto storing = storeCollectionColumns(
        std::move(collectionId),
        [encode = std::move(encode)](ColumnTextBuffer &buffer) {
            std::string text;
            encode(text);
            std::memcpy(buffer.resize(text.size()), text.data(), text.size());
        },
        std::move(lastModified), std::nullopt);
    const quint64 bytes = co_await std::move(storing);
    co_return bytes;
}

QCoro::Task<quint64> IndexDatabase::storeCollectionColumns(QString collectionId,
                                                           std::function<void(ColumnTextBuffer &)> encode,
                                                           QString lastModified, std::optional<qint64> answersUpTo)
{
    if (!m_columnText)
        m_columnText = std::make_shared<StoreRoom>();
    auto database = co_await getColumnsDatabase();
    auto writing = database->run([collectionId, encode = std::move(encode), lastModified, answersUpTo,
                                  room = m_columnText](Connection &c) -> quint64 {
        const std::lock_guard<std::mutex> hold(room->lock);
        encode(room->text);
        const std::string_view text = room->text.text();
        c.transaction([&] {
            // Bound in place: the text outlives the statement.
            auto statement = c.prepare(sql::kStoreColumnConfig);
            statement.bind(1, collectionId);
            statement.bindUtf8NoCopy(2, text);
            statement.bind(3, lastModified);
            statement.run();
            if (answersUpTo) {
                auto clearing = c.prepare(sql::kDeleteColumnAnswers);
                clearing.bind(1, collectionId);
                clearing.bind(2, *answersUpTo);
                clearing.run();
            }
        });
        return text.size();
    });
    const quint64 bytes = co_await std::move(writing);
    co_return bytes;
}

QCoro::Task<quint64> IndexDatabase::logColumnAnswers(QString collectionId, std::vector<LoggedAnswer> answers)
{
    auto database = co_await getColumnsDatabase();
    auto writing = database->run([collectionId, answers = std::move(answers)](Connection &c) -> quint64 {
        quint64 bytes = 0;
        c.transaction([&] {
            auto statement = c.prepare(sql::kInsertColumnAnswer);
            for (const LoggedAnswer &answer : answers) {
                statement.reset();
                statement.bind(1, collectionId);
                statement.bind(2, answer.generation);
                statement.bind(3, answer.column);
                statement.bind(4, answer.itemKey);
                statement.bind(5, answer.text);
                statement.run();
                bytes += static_cast<quint64>(answer.text.toUtf8().size());
            }
        });
        return bytes;
    });
    const quint64 bytes = co_await std::move(writing);
    co_return bytes;
}

QCoro::Task<std::vector<IndexDatabase::LoggedAnswer>> IndexDatabase::readColumnAnswers(QString collectionId)
{
    auto database = co_await getColumnsDatabase();
    auto reading = database->run([collectionId](Connection &c) {
        std::vector<LoggedAnswer> answers;
        auto statement = c.prepare(sql::kSelectColumnAnswers);
        statement.bind(1, collectionId);
        while (statement.step())
            answers.push_back({statement.int64(0), statement.text(1), statement.text(2), statement.text(3)});
        return answers;
    });
    auto answers = co_await std::move(reading);
    co_return answers;
}

QCoro::Task<> IndexDatabase::releaseColumnText()
{
    // Never opens the file for it: without an open database no store kept
    // anything since.
    const DatabasePtr database = m_columns;
    if (!m_columnText || !database || database->isClosed())
        co_return;
    auto releasing = database->run([room = m_columnText](Connection &) {
        const std::lock_guard<std::mutex> hold(room->lock);
        room->text.release();
    });
    co_await std::move(releasing);
}

} // namespace folvia::storage
