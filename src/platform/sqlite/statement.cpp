// SPDX-License-Identifier: MIT
#include "statement.h"

#include "connection.h"
#include "sqlite_error.h"

#include <sqlite3.h>

namespace folvia::platform::sqlite {
namespace {

// Prepares a single SQL statement, binds values to it, steps through it and reads its cells. The
// constructor uses this check to reject text after the first statement. Callers bind, then step;
// the column readers apply to the row that the last successful step() produced, and row() copies
// that row so that it outlives the statement. Failures are reported through the connection, which
// holds SQLite's latest error.
bool onlyWhitespaceOrComments(const char *tail)
{
    const char *p = tail;
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ';') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            // Stops at the newline or at the end of the text, so a final comment needs no newline.
            while (*p && *p != '\n')
                ++p;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

Statement::Statement(Connection &connection, std::string_view sql) : m_connection(&connection)
{
    const char *tail = nullptr;
    // The length is passed because the view may not be terminated. tail then points into the
    // caller's buffer, just after the first statement.
    const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, &tail);
    connection.check(rc);
    // SQLite accepts empty or comment-only text but yields no statement.
    if (!m_stmt)
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("Empty SQL statement"));
    const std::string rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
    if (!onlyWhitespaceOrComments(rest.c_str())) {
        // The destructor does not run when a constructor throws, so the statement is finalised by
        // hand.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw SqliteError(SQLITE_MISUSE, QStringLiteral("Only one SQL statement is allowed"));
    }
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_connection(other.m_connection), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_columns(std::move(other.m_columns))
{
}

// Parameter indexes start at 1. Bindings stay in place across steps until they are replaced or
// reset() clears them.
Statement &Statement::bind(int index, const SqlValue &value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (auto *i = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (auto *d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else if (auto *s = std::get_if<QString>(&value)) {
        // A null QString is stored as NULL, an empty one as empty text.
        if (s->isNull()) {
            rc = sqlite3_bind_null(m_stmt, index);
        } else {
            const QByteArray utf8 = s->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 ends with
            // this block.
            rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    } else if (auto *b = std::get_if<QByteArray>(&value)) {
        rc = sqlite3_bind_blob64(m_stmt, index, b->constData(), static_cast<sqlite3_uint64>(b->size()),
                                 SQLITE_TRANSIENT);
    }
    m_connection->check(rc);
    return *this;
}

Statement &Statement::bindUtf8(int index, std::string_view text)
{
    m_connection->check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

// Saves the copy of a large text. The caller must keep the bytes alive and unchanged until the
// parameter is bound again, reset() is called or the statement is destroyed.
Statement &Statement::bindUtf8NoCopy(int index, std::string_view text)
{
    m_connection->check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, int size)
{
    m_connection->check(sqlite3_bind_blob(m_stmt, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Must come before any other call on the connection, which could replace the error being read.
    m_connection->throwLastError();
}

// Steps to the end and discards rows, so a statement that returns some, such as INSERT ...
// RETURNING, still completes.
void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    // Resetting alone keeps the bindings, so they are cleared separately. The result is ignored
    // because it only repeats a failure that step() has already thrown.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

SqlValue Statement::value(int column) const
{
    // The type is read before any accessor, since reading a cell as another type may convert it.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT:
        return text(column);
    case SQLITE_BLOB: {
        const auto view = blobView(column);
        return QByteArray(view.data(), static_cast<qsizetype>(view.size()));
    }
    default:
        return std::monostate{};
    }
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return QString();
    // The size is asked for after the text, because it must describe the UTF-8 form. Passing it
    // also keeps text with embedded zero bytes whole.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// The view points into SQLite's memory and lasts only until the next step, reset or conversion of
// this cell. Both NULL and a zero-length blob give an empty view.
std::string_view Statement::blobView(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

SqlRow Statement::row()
{
    const int count = columnCount();
    // A statement kept across uses is prepared again by SQLite after a schema
    // change, which may change its columns.
    if (!m_columns || m_columns->size() != count) {
        QStringList names;
        names.reserve(count);
        for (int i = 0; i < count; ++i)
            names << columnName(i);
        // Rows share one list of names; earlier rows keep theirs when it is replaced.
        m_columns = std::make_shared<const QStringList>(std::move(names));
    }
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values.push_back(value(i));
    return SqlRow(m_columns, std::move(values));
}

// Rows hold copies, so the result stays valid after query() has ended its lease.
std::vector<SqlRow> Statement::all()
{
    std::vector<SqlRow> rows;
    while (step())
        rows.push_back(row());
    return rows;
}

} // namespace folvia::platform::sqlite
