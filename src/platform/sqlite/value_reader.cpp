// SPDX-License-Identifier: MIT
#include "value_reader.h"

#include "connection.h"

#include <sqlite3.h>

#include <algorithm>

namespace folvia::platform::sqlite {

ValueReader::ValueReader(Connection &connection, const char *table, const char *column, qint64 rowId)
    : m_connection(&connection)
{
    // The 0 asks for a read-only handle. On an error SQLite leaves m_blob null, so a check that
    // throws here leaks nothing, although the destructor does not run for a half-built object.
    const int rc = sqlite3_blob_open(connection.handle(), "main", table, column, rowId, 0, &m_blob);
    connection.check(rc);
    m_size = sqlite3_blob_bytes(m_blob);
}

ValueReader::~ValueReader()
{
    if (m_blob)
        sqlite3_blob_close(m_blob);
}

void ValueReader::readAll(char *into) const
{
    // In pieces: the call takes int lengths.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    for (qsizetype offset = 0; offset < m_size; offset += kPiece) {
        // The last piece is the rest: 1.5 GiB is read as 2^30 bytes at offset 0, then 2^29 at
        // offset 2^30.
        const int length = static_cast<int>(std::min(kPiece, m_size - offset));
        m_connection->check(sqlite3_blob_read(m_blob, into + offset, length, static_cast<int>(offset)));
    }
}

} // namespace folvia::platform::sqlite
