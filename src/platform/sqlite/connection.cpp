// SPDX-License-Identifier: MIT
#include "connection.h"

#include "sqlite_error.h"

#include <sqlite3.h>

#include <cerrno>

namespace folvia::platform::sqlite {

// Wraps one SQLite handle: it leases prepared statements, runs scripts, ends transactions and
// turns SQLite failures into typed errors. A lease from cached() points either at an entry in the
// connection's map or at a statement of its own, and ending it makes a shared entry available
// again. The transaction template picks BEGIN or SAVEPOINT from the autocommit state, then hands
// over to finishTransaction(). Errors leave as SqliteError, whose code and system error number the
// functions at the end classify.
Connection::CachedStatement::~CachedStatement()
{
    if (m_shared) {
        m_shared->statement.reset();
        m_shared->leased = false;
    }
}

Connection::CachedStatement Connection::cached(std::string_view sql)
{
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto found = m_cache.find(sql);
    if (found == m_cache.end()) {
        // Entries are not evicted: with 128 texts cached, a 129th is prepared anew on each use.
        if (m_cache.size() >= kMaxCachedStatements)
            return CachedStatement(std::make_unique<Statement>(*this, sql));
        // Prepared before it is inserted, so a syntax error throws without leaving a broken entry
        // behind.
        auto entry = std::make_unique<CachedStatement::Entry>(*this, sql);
        found = m_cache.emplace(std::string(sql), std::move(entry)).first;
    }
    CachedStatement::Entry &entry = *found->second;
    if (entry.leased)
        return CachedStatement(std::make_unique<Statement>(*this, sql));
    entry.leased = true;
    return CachedStatement(&entry);
}

void Connection::execScript(std::string_view sql)
{
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    char *message = nullptr;
    const int rc = sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        // The message belongs to SQLite's allocator and must be freed before the throw; the
        // QString already holds a copy.
        sqlite3_free(message);
        throw SqliteError(rc, text, sqlite3_system_errno(m_handle));
    }
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

bool Connection::inTransaction() const
{
    // Autocommit is off from BEGIN, or an outermost SAVEPOINT, until the matching end.
    return sqlite3_get_autocommit(m_handle) == 0;
}

int Connection::userVersion()
{
    Statement statement(*this, "PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.int64(0)) : 0;
}

int Connection::pageSize()
{
    Statement statement(*this, "PRAGMA page_size");
    return statement.step() ? static_cast<int>(statement.int64(0)) : 0;
}

void Connection::setUserVersion(int version)
{
    // PRAGMA takes no bound parameters; the value is an int, not outside text.
    execScript("PRAGMA user_version = " + std::to_string(version));
}

void Connection::throwLastError() const
{
    // The mask keeps the primary code: 778 (a failed write) becomes 10, SQLITE_IOERR. isLocked()
    // compares whole codes and relies on this.
    throw SqliteError(sqlite3_extended_errcode(m_handle) & 0xff, QString::fromUtf8(sqlite3_errmsg(m_handle)),
                      sqlite3_system_errno(m_handle));
}

void Connection::check(int resultCode) const
{
    if (resultCode != SQLITE_OK)
        throwLastError();
}

void Connection::finishTransaction(bool nested, const std::string &savepoint, bool commit)
{
    if (commit) {
        // If this throws, transaction() catches it and calls again with commit false.
        execScript(nested ? "RELEASE " + savepoint : std::string("COMMIT"));
        return;
    }
    // A failed statement may already have ended the transaction.
    if (!inTransaction())
        return;
    char *ignored = nullptr;
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow.
    const std::string sql = nested ? "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint : std::string("ROLLBACK");
    // The result is dropped because the caller is about to rethrow the failure that led here.
    sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &ignored);
    sqlite3_free(ignored);
}

bool SqliteError::isLocked() const
{
    return m_code == SQLITE_BUSY || m_code == SQLITE_LOCKED || message().contains(QStringLiteral("database is locked"));
}

SqliteFailureKind SqliteError::kind() const
{
    if (isLocked())
        return SqliteFailureKind::Locked;
    // execScript() passes on extended codes unmasked, so the primary code is taken here.
    switch (m_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return SqliteFailureKind::Damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return SqliteFailureKind::CannotWrite;
    case SQLITE_FULL:
        return SqliteFailureKind::DiskFull;
    case SQLITE_IOERR:
        return isOutOfSpaceError(m_systemError) ? SqliteFailureKind::DiskFull : SqliteFailureKind::Other;
    default:
        return SqliteFailureKind::Other;
    }
}

bool isOutOfSpaceError(int systemError)
{
#ifdef Q_OS_WIN
    // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL
    return systemError == 39 || systemError == 112;
#else
    return systemError == ENOSPC || systemError == EDQUOT;
#endif
}

bool isDiskFull(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteError &e) {
        return e.kind() == SqliteFailureKind::DiskFull;
    } catch (...) {
        return false;
    }
}

bool isDatabaseLocked(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteError &e) {
        return e.isLocked();
    } catch (const std::exception &e) {
        // Errors of other types can be recognised only by SQLite's wording.
        return printable(e).contains(QStringLiteral("database is locked"));
    } catch (...) {
        return false;
    }
}

} // namespace folvia::platform::sqlite
