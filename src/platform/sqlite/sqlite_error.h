// SPDX-License-Identifier: MIT
#pragma once

#include <platform/errors.h>

namespace folvia::platform::sqlite {

// What a failure means for the user, by its result code.
enum class SqliteFailureKind {
    Locked,      // another connection or process holds the file
    Damaged,     // not a database, or its contents are corrupt
    CannotWrite, // read-only, no permission, cannot be opened or created
    DiskFull,
    Other,
};

// A failure reported by SQLite, with its result code and message text, and
// for a failed read or write the operating system's error number.
class SqliteError : public AppError {
public:
    SqliteError(int code, QString message, int systemError = 0)
        : AppError(std::move(message)), m_code(code), m_systemError(systemError)
    {
    }
    int code() const { return m_code; }
    int systemError() const { return m_systemError; }
    // True for SQLITE_BUSY and SQLITE_LOCKED, or when the text says so.
    bool isLocked() const;
    // DiskFull for SQLITE_FULL, and for an I/O failure the system gave for
    // lack of space (ENOSPC, a full quota).
    SqliteFailureKind kind() const;

private:
    int m_code;
    int m_systemError;
};

// True when the error (of any type) means "database is locked".
bool isDatabaseLocked(const std::exception_ptr &error);

// True when the error is a SqliteError of kind DiskFull.
bool isDiskFull(const std::exception_ptr &error);

// True when the system's error number means that the disk has no room.
bool isOutOfSpaceError(int systemError);

} // namespace folvia::platform::sqlite
