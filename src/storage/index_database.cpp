// SPDX-License-Identifier: MIT
#include "index_database.h"

#include "index_schema.h"
#include "sqlite_setup.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/standard_folders.h>

#include <QFile>
#include <QFileInfo>

#include <string>

namespace folvia::storage {

using platform::AppError;
using platform::sqlite::Connection;
using platform::sqlite::Database;
using platform::sqlite::DatabasePtr;
using platform::sqlite::Schema;

namespace {

const QString kIndexBaseName = QString::fromLatin1(kIndexDatabaseBaseName);
const QString kColumnsBaseName = QStringLiteral("folvia_columns");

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

std::string toUtf8(const nlohmann::ordered_json &value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
    schema.onOpen = [](Connection &c) { createColumnsSchema(c, kColumnsSchemaVersion); };
    schema.pageSize = kColumnsPageSize;
    return schema;
}

QCoro::Task<DatabasePtr> IndexDatabase::getDatabase()
{
    // A copy: co_return of a member lvalue would move out of it.
    if (DatabasePtr open = m_index; open && !open->isClosed())
        co_return open;
    auto opening = runWhileOpening([this]() -> QCoro::Task<DatabasePtr> {
        // The first call does the whole set-up before it returns, so the
        // open below always finds SQLite ready.
        auto setup = ensureSqliteInitialized();
        co_await std::move(setup);
        if (!m_index || m_index->isClosed()) {
            m_index.reset();
            const QString path = indexDatabasePath();
            auto open = Database::open(path, indexSchema());
            auto opened = co_await std::move(open);
            m_index = std::move(opened);
        }
        DatabasePtr handle = m_index;
        co_return handle;
    });
    auto result = co_await std::move(opening);
    co_return result;
}

QCoro::Task<DatabasePtr> IndexDatabase::getColumnsDatabase()
{
    if (DatabasePtr open = m_columns; open && !open->isClosed())
        co_return open;
    auto opening = runWhileOpening([this]() -> QCoro::Task<DatabasePtr> {
        if (!m_columns || m_columns->isClosed()) {
            m_columns.reset();
            const QString path = columnsDatabasePath();
            auto open = Database::open(path, columnsSchema());
            auto opened = co_await std::move(open);
            m_columns = std::move(opened);
        }
        DatabasePtr handle = m_columns;
        co_return handle;
    });
    auto result = co_await std::move(opening);
    co_return result;
}

QString IndexDatabase::databasePath(const QString &baseName) const
{
    const std::optional<QString> folder = m_paths->databaseDirectory();
    if (!folder)
        return platform::joinPath(m_paths->appDataFolder(), baseName + QLatin1String(".db"));
    renameLegacyDatabaseFile(*folder, baseName);
    return platform::joinPath(*folder, baseName + QLatin1String(".db"));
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
    const QString current = platform::joinPath(folder, name + QLatin1String(".db"));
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
}

QCoro::Task<bool> IndexDatabase::readCollectionColumns(QString collectionId,
                                                       std::function<void(std::string_view)> reader)
{
    auto database = co_await getColumnsDatabase();
    // Read on the worker: a collection's list can run to tens of megabytes.
    auto reading = database->run([collectionId, reader = std::move(reader)](Connection &c) -> bool {
        auto statement = c.prepare(sql::kSelectColumnConfig);
        statement.bind(1, collectionId);
        if (!statement.step())
            return false;
        if (statement.isNull(0))
            throw AppError(QStringLiteral("Stored columns of collection %1 are NULL").arg(collectionId));
        reader(statement.blobView(0));
        return true;
    });
    const bool found = co_await std::move(reading);
    co_return found;
}

QCoro::Task<std::optional<std::vector<nlohmann::ordered_json>>>
IndexDatabase::getCollectionColumns(QString collectionId)
{
    auto columns = std::make_shared<std::vector<nlohmann::ordered_json>>();
    auto reading = readCollectionColumns(collectionId, [collectionId, columns](std::string_view text) {
        auto decoded = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
        if (decoded.is_discarded())
            throw AppError(QStringLiteral("Stored columns of collection %1 are not valid JSON").arg(collectionId));
        if (!decoded.is_array())
            throw AppError(QStringLiteral("Stored columns of collection %1 are not a JSON array").arg(collectionId));
        columns->reserve(decoded.size());
        for (auto &element : decoded) {
            if (!element.is_object())
                throw AppError(
                    QStringLiteral("A stored column of collection %1 is not a JSON object").arg(collectionId));
            columns->push_back(std::move(element));
        }
    });
    const bool found = co_await std::move(reading);
    if (!found)
        co_return std::nullopt;
    co_return std::move(*columns);
}

QCoro::Task<> IndexDatabase::storeCollectionColumns(QString collectionId, nlohmann::ordered_json columns)
{
    auto database = co_await getColumnsDatabase();
    auto shared = std::make_shared<const nlohmann::ordered_json>(std::move(columns));
    auto writing = database->run([collectionId, shared](Connection &c) {
        const std::string text = toUtf8(*shared);
        auto statement = c.prepare(sql::kStoreColumnConfig);
        statement.bind(1, collectionId);
        statement.bindUtf8(2, text);
        statement.run();
    });
    co_await std::move(writing);
}

} // namespace folvia::storage
