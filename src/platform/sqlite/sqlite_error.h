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

// A failure reported by SQLite, with its result code and message text.
class SqliteError : public AppError {
public:
    SqliteError(int code, QString message) : AppError(std::move(message)), m_code(code) {}
    int code() const { return m_code; }
    // True for SQLITE_BUSY and SQLITE_LOCKED, or when the text says so.
    bool isLocked() const;
    SqliteFailureKind kind() const;

private:
    int m_code;
};

// True when the error (of any type) means "database is locked".
bool isDatabaseLocked(const std::exception_ptr &error);

} // namespace folvia::platform::sqlite
