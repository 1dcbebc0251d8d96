// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/statement.h>

#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

struct sqlite3;

namespace folvia::platform::sqlite {

// An open SQLite connection. It is used only on its database's worker thread,
// inside the closures passed to Database::run() and Database::transaction().
class Connection {
public:
    Connection(sqlite3 *handle, QString path) : m_handle(handle), m_path(std::move(path)) {}
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_handle; }
    const QString &path() const { return m_path; }

    // Runs constant SQL that may hold several statements (schema scripts).
    void execScript(std::string_view sql);

    Statement prepare(std::string_view sql) { return Statement(*this, sql); }

    // A statement prepared once per connection and kept for the next use of
    // the same SQL text: preparing costs more than running a short
    // statement, and writers run the same few statements for every row. The
    // lease resets the statement and clears its bindings when it ends; a
    // statement already leased (a nested use of the same text) gives a
    // fresh one instead.
    class CachedStatement {
    public:
        CachedStatement(CachedStatement &&other) noexcept
            : m_shared(std::exchange(other.m_shared, nullptr)), m_own(std::move(other.m_own))
        {
        }
        CachedStatement &operator=(CachedStatement &&) = delete;
        ~CachedStatement();

        Statement &operator*() { return m_shared ? m_shared->statement : *m_own; }
        Statement *operator->() { return &**this; }

    private:
        friend class Connection;
        struct Entry {
            Entry(Connection &c, std::string_view sql) : statement(c, sql) {}
            Statement statement;
            bool leased = false;
        };
        explicit CachedStatement(Entry *shared) : m_shared(shared) {}
        explicit CachedStatement(std::unique_ptr<Statement> own) : m_own(std::move(own)) {}

        Entry *m_shared = nullptr;
        std::unique_ptr<Statement> m_own;
    };
    CachedStatement cached(std::string_view sql);

    // Runs one statement with bound arguments; returns the changed row count.
    template <typename... Args> qint64 execute(std::string_view sql, const Args &...args)
    {
        CachedStatement statement = cached(sql);
        statement->bindAll(args...);
        statement->run();
        return changes();
    }

    // Runs one query with bound arguments and returns every row.
    template <typename... Args> std::vector<SqlRow> query(std::string_view sql, const Args &...args)
    {
        CachedStatement statement = cached(sql);
        statement->bindAll(args...);
        return statement->all();
    }

    // Runs one query and tells whether it gave at least one row.
    template <typename... Args> bool exists(std::string_view sql, const Args &...args)
    {
        CachedStatement statement = cached(sql);
        statement->bindAll(args...);
        return statement->step();
    }

    qint64 changes() const;
    qint64 lastInsertRowId() const;
    bool inTransaction() const;
    int userVersion();
    int pageSize();
    void setUserVersion(int version);

    // Runs f() as one transaction (BEGIN IMMEDIATE ... COMMIT), rolled back
    // when f throws. Inside a running transaction it becomes a savepoint, so
    // writers compose into a caller's larger transaction.
    template <typename F> auto transaction(F &&f) -> std::invoke_result_t<F>
    {
        const bool nested = inTransaction();
        const std::string savepoint = "sp" + std::to_string(++m_savepoints);
        execScript(nested ? "SAVEPOINT " + savepoint : std::string("BEGIN IMMEDIATE"));
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                std::forward<F>(f)();
                finishTransaction(nested, savepoint, true);
            } else {
                auto result = std::forward<F>(f)();
                finishTransaction(nested, savepoint, true);
                return result;
            }
        } catch (...) {
            finishTransaction(nested, savepoint, false);
            throw;
        }
    }

    [[noreturn]] void throwLastError() const;
    void check(int resultCode) const;

private:
    void finishTransaction(bool nested, const std::string &savepoint, bool commit);

    // Bounds the cache when callers pass many different texts.
    static constexpr size_t kMaxCachedStatements = 128;

    sqlite3 *m_handle;
    QString m_path;
    int m_savepoints = 0;
    // Declared last: finalised before anything else of the connection goes.
    std::map<std::string, std::unique_ptr<CachedStatement::Entry>, std::less<>> m_cache;
};

} // namespace folvia::platform::sqlite
