// SPDX-License-Identifier: MIT
#pragma once

#include <storage/retrying_run.h>
#include <storage/vector_schema.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/sqlite/database.h>

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace folvia::storage {

// The service over the vectors database: where the file is, its opening, the
// store lock and the retry wrapper its deletions run through. The program
// keeps one instance; tests build their own.
//
// The store lock is FIFO and not re-entrant. Openings, batch writes and
// deletions hold it; reads take the handle with getDatabase() and do not.
// Code that already holds the lock uses the *Locked / withRetry forms below
// and never asks for the lock again.
class VectorStore {
public:
    static constexpr int kMaxAttempts = 5;

    VectorStore(WorkspacePaths &paths, platform::Sleeper &sleeper, platform::Clock &clock);
    ~VectorStore();
    VectorStore(const VectorStore &) = delete;
    VectorStore &operator=(const VectorStore &) = delete;

    // The open vectors database, opened (and created) under the store lock
    // when there is none yet. An open failure is passed on and leaves the
    // handle unset.
    QCoro::Task<platform::sqlite::DatabasePtr> getDatabase();

    // The same for a caller that holds the store lock: opens within that hold.
    QCoro::Task<platform::sqlite::DatabasePtr> getDatabaseLocked();

    // folvia_vectors.db in the workspace folder, or in the application-support
    // folder when no workspace folder is set. Read anew on every call.
    QString vectorsDatabasePath() const;

    // True when a workspace folder is set and the file exists there; the
    // application-support folder is not looked at.
    bool vectorsDatabaseExists() const;

    // The create step of the vectors database (schema version 1).
    static void createSchema(platform::sqlite::Connection &connection, int version);
    // Version 1, create step createSchema, no upgrade step; every open also
    // runs the idempotent create statements, which repairs a file that is at
    // version 1 but lacks tables or indexes.
    static platform::sqlite::Schema schema();

    // Runs op (a synchronous R(Connection&), run on the database's worker) up
    // to five times, waiting 200 ms * 2^(n-1) plus the wall clock's
    // milliseconds modulo 100 after the n-th failure. After a "database is
    // locked" failure the connection is closed and reopened for the next
    // attempt. The fifth failure is passed on unchanged. The caller must hold
    // the store lock.
    template <typename F>
    auto withRetry(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>;

    // Takes the store lock, then runs withRetry(op) within that hold.
    template <typename F>
    auto withRetryLocked(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>;

    // Deletes every vector of the four tables in one transaction, then
    // compacts the file; under the store lock, through withRetry.
    QCoro::Task<> clearAllVectors();

    // The store lock, for writers that run their own batches under it.
    platform::AsyncMutex &lock() { return m_lock; }

    // How many writes (batch saves, deletions, clearing) have ended, whether
    // they succeeded or not. Whoever keeps vectors in memory compares it with
    // the count taken before reading them to learn that the copy may be stale.
    quint64 changeCount() const { return m_changes; }
    // Writers outside this class call it when a write has ended.
    void noteChange() { ++m_changes; }

private:
    // Logs the n-th failure; after the fifth, logs the give-up line.
    static void logFailedAttempt(int failedAttempts, const std::exception_ptr &error);
    // Waits before the next attempt and drops the connection when it was locked.
    QCoro::Task<> prepareNextAttempt(int failedAttempts, std::exception_ptr error);

    WorkspacePaths *m_paths;
    platform::Sleeper *m_sleeper;
    platform::Clock *m_clock;
    platform::AsyncMutex m_lock;
    platform::sqlite::DatabasePtr m_database;
    quint64 m_changes = 0;
};

template <typename F>
auto VectorStore::withRetry(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>
{
    Q_ASSERT_X(m_lock.isLocked(), "VectorStore::withRetry", "the store lock must be held");
    // Every failure is logged, and a locked database is closed and opened
    // again before the next attempt, with a growing, jittered wait.
    return runWithRetry(
        std::move(op), kMaxAttempts, [this] { return getDatabaseLocked(); },
        [](int failedAttempts, const std::exception_ptr &error) { logFailedAttempt(failedAttempts, error); },
        [this](int failedAttempts, const std::exception_ptr &error) {
            return prepareNextAttempt(failedAttempts, error);
        });
}

template <typename F>
auto VectorStore::withRetryLocked(F op) -> QCoro::Task<std::invoke_result_t<F &, platform::sqlite::Connection &>>
{
    using R = std::invoke_result_t<F &, platform::sqlite::Connection &>;
    auto guard = co_await m_lock.lock();
    auto running = withRetry(std::move(op));
    if constexpr (std::is_void_v<R>) {
        co_await std::move(running);
    } else {
        auto value = co_await std::move(running);
        co_return value;
    }
}

} // namespace folvia::storage
