// SPDX-License-Identifier: MIT
#include "vector_store.h"

#include "kept_database.h"
#include "sqlite_setup.h"

#include <platform/debug_log.h>
#include <platform/sqlite/sqlite_error.h>
#include <platform/standard_folders.h>

#include <QFileInfo>

namespace folvia::storage {

using platform::sqlite::Connection;
using platform::sqlite::DatabasePtr;

VectorStore::VectorStore(WorkspacePaths &paths, platform::Sleeper &sleeper, platform::Clock &clock)
    : m_paths(&paths), m_sleeper(&sleeper), m_clock(&clock)
{
}

VectorStore::~VectorStore() = default;

QCoro::Task<DatabasePtr> VectorStore::getDatabase()
{
    if (DatabasePtr open = openKeptHandle(m_database))
        co_return open;
    auto guard = co_await m_lock.lock();
    auto database = co_await getDatabaseLocked();
    co_return database;
}

QCoro::Task<DatabasePtr> VectorStore::getDatabaseLocked()
{
    Q_ASSERT_X(m_lock.isLocked(), "VectorStore::getDatabaseLocked", "the store lock must be held");
    // The first call finishes the set-up before it returns.
    platform::spawn(ensureSqliteInitialized(), nullptr, QStringLiteral("Error initializing SQLite: "));
    auto opening = openOnce(
        m_database, [this] { return vectorsDatabasePath(); }, schema());
    DatabasePtr database = co_await std::move(opening);
    co_return database;
}

QString VectorStore::vectorsDatabasePath() const
{
    return platform::joinPath(m_paths->databaseFolder(), QString::fromLatin1(kVectorsDatabaseFileName));
}

bool VectorStore::vectorsDatabaseExists() const
{
    const auto directory = m_paths->databaseDirectory();
    if (!directory)
        return false;
    const bool exists =
        QFileInfo::exists(platform::joinPath(*directory, QString::fromLatin1(kVectorsDatabaseFileName)));
    platform::debugLog(QStringLiteral("Vectors database exists: ") +
                       (exists ? QStringLiteral("true") : QStringLiteral("false")));
    return exists;
}

void VectorStore::createSchema(Connection &connection, int version)
{
    Q_UNUSED(version);
    ensureVectorTables(connection);
}

platform::sqlite::Schema VectorStore::schema()
{
    platform::sqlite::Schema vectorsSchema;
    vectorsSchema.version = kVectorsSchemaVersion;
    vectorsSchema.onCreate = &VectorStore::createSchema;
    vectorsSchema.onOpen = [](Connection &connection) {
        ensureVectorTables(connection);
        // A collection's vectors run to a gigabyte, read in 4 KB overflow
        // pages: read through a mapping of the file, each page is copied
        // once, without a system call. SQLite caps the size at its build's
        // limit; writes still go through the file. Per connection, the file
        // is untouched.
        connection.execScript("PRAGMA mmap_size = 17179869184");
    };
    return vectorsSchema;
}

QCoro::Task<> VectorStore::clearAllVectors()
{
    auto clearAll = [](Connection &connection) {
        connection.transaction([&connection] {
            for (const VectorTableSql &table : kVectorTables)
                connection.execute(table.deleteAll);
        });
        // VACUUM cannot run inside a transaction.
        connection.execute("VACUUM");
    };
    struct Noted {
        VectorStore *store;
        ~Noted() { store->noteChange(); }
    } noted{this};
    auto clearing = withRetryLocked(clearAll);
    co_await std::move(clearing);
}

void VectorStore::logFailedAttempt(int failedAttempts, const std::exception_ptr &error)
{
    platform::debugLog(
        QStringLiteral("Database operation failed (attempt %1/%2): ").arg(failedAttempts).arg(kMaxAttempts), error);
    if (failedAttempts >= kMaxAttempts)
        platform::debugLog(QStringLiteral("Max retry attempts reached, giving up"));
}

QCoro::Task<> VectorStore::prepareNextAttempt(int failedAttempts, std::exception_ptr error)
{
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now().time_since_epoch()).count();
    const std::chrono::milliseconds wait(200LL * (1LL << (failedAttempts - 1)) + sinceEpoch % 100);
    co_await m_sleeper->sleepFor(wait);

    if (!platform::sqlite::isDatabaseLocked(error))
        co_return;
    platform::debugLog(QStringLiteral("Database locked, attempting to close and reopen..."));
    // The handle is cleared before the close is awaited, so a reader arriving
    // meanwhile waits for the reopen instead of taking a closing connection.
    // Readers that already hold it get "database is closed" failures.
    DatabasePtr closing = std::exchange(m_database, nullptr);
    if (closing) {
        auto closed = closing->close();
        co_await std::move(closed);
    }
}

} // namespace folvia::storage
