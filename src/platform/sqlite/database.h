// SPDX-License-Identifier: MIT
#pragma once

#include <platform/errors.h>
#include <platform/sqlite/connection.h>

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

namespace folvia::platform::sqlite {

// How a database file is brought to its schema when it is opened. The create
// step runs for a new file (user_version 0), the upgrade step for a lower
// version; both run inside one transaction with the version update. The open
// step runs on every open after that, for idempotent statements
// (CREATE ... IF NOT EXISTS) that repair files whose version is current but
// whose tables are missing.
struct Schema {
    int version = 1;
    std::function<void(Connection &, int version)> onCreate;
    std::function<void(Connection &, int oldVersion, int newVersion)> onUpgrade;
    std::function<void(Connection &)> onOpen;
    // The file's page size; 0 keeps SQLite's default. A new file is made with
    // it. An existing file with another page size is rebuilt with it once
    // (VACUUM) when it is opened; if that fails, the file is used as it is.
    int pageSize = 0;
    // How long an operation waits for a lock another process holds before it
    // fails with "database is locked". 0 leaves waiting to the callers' own
    // retry policy; a store without one waits here.
    std::chrono::milliseconds busyTimeout{0};
};

// Process-wide SQLite set-up; runs once, synchronously, on the first call.
void initializeSqlite();

namespace detail {
struct ConnectionState;

template <typename R> struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
    std::exception_ptr error;
};
} // namespace detail

// One open database file. A worker thread owns the connection; every
// operation is a closure that runs there and is awaited from the event loop.
// Handles are shared: close() marks the database closed (later operations
// fail with "database is closed") and closes the connection once the
// operations queued before it are done.
class Database : public std::enable_shared_from_this<Database> {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (and creates when missing) the file at path and brings it to the
    // schema's version. Fails with SqliteError.
    static QCoro::Task<std::shared_ptr<Database>> open(QString path, Schema schema);

    const QString &path() const { return m_path; }
    bool isClosed() const { return m_closed.load(); }

    // Runs f(Connection&) on the worker and gives its result or its failure.
    template <typename F> auto run(F f) -> QCoro::Task<std::invoke_result_t<F, Connection &>>
    {
        using R = std::invoke_result_t<F, Connection &>;
        // g++ 12 mishandles temporaries inside co_await expressions: name them.
        auto future = submit<R>(std::move(f));
        auto outcome = co_await std::move(future);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome.value);
    }

    // Runs f(Connection&) as one transaction on the worker.
    template <typename F> auto transaction(F f) -> QCoro::Task<std::invoke_result_t<F, Connection &>>
    {
        return run([f = std::move(f)](Connection &c) mutable { return c.transaction([&] { return f(c); }); });
    }

    // Closes the connection after the operations already queued.
    QCoro::Task<> close();

    // Connections currently open to a file, and opens since process start
    // (tests use these to check that a file is opened once, or not at all
    // while it is being deleted).
    static int openConnections(const QString &path);
    static int totalOpens();

private:
    Database(QString path, std::shared_ptr<detail::ConnectionState> state);

    template <typename R, typename F> QFuture<detail::Outcome<R>> submit(F f)
    {
        auto state = m_state;
        auto fn = std::make_shared<F>(std::move(f));
        const bool closed = m_closed.load();
        return QtConcurrent::run(m_pool.get(), [state, fn, closed]() {
            detail::Outcome<R> outcome;
            try {
                Connection &connection = checkedConnection(*state, closed);
                if constexpr (std::is_void_v<R>) {
                    (*fn)(connection);
                    outcome.value.emplace();
                } else {
                    outcome.value.emplace((*fn)(connection));
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
    }

    static Connection &checkedConnection(detail::ConnectionState &state, bool closedWhenQueued);

    QString m_path;
    std::shared_ptr<detail::ConnectionState> m_state;
    std::unique_ptr<QThreadPool> m_pool;
    std::atomic<bool> m_closed{false};
};

using DatabasePtr = std::shared_ptr<Database>;

} // namespace folvia::platform::sqlite
