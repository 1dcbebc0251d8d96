// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

struct sqlite3_blob;

namespace folvia::platform::sqlite {

class Connection;

// One stored TEXT or BLOB value, read in place through SQLite's incremental
// I/O: the caller's buffer is filled from the file's pages, without SQLite
// first copying the whole value into memory of its own (a value can run to
// hundreds of megabytes). Table and column are constant names of our
// schema, never data. Read-only; use it inside one closure on the worker.
class ValueReader {
public:
    // Fails with SqliteError when the row is missing or the value is neither
    // TEXT nor BLOB.
    ValueReader(Connection &connection, const char *table, const char *column, qint64 rowId);
    ~ValueReader();
    ValueReader(const ValueReader &) = delete;
    ValueReader &operator=(const ValueReader &) = delete;

    qsizetype size() const { return m_size; }
    // Copies the whole value to `into`, which holds size() bytes.
    void readAll(char *into) const;

private:
    Connection *m_connection;
    sqlite3_blob *m_blob = nullptr;
    qsizetype m_size = 0;
};

} // namespace folvia::platform::sqlite
