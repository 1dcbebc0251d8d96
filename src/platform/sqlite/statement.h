// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/sql_value.h>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace folvia::platform::sqlite {

class Connection;

// One prepared statement. Only a single statement is accepted: text after the
// first statement is rejected, so no SQL can ride along in a bound string.
// Values are bound, never spliced into the text.
class Statement {
public:
    Statement(Connection &connection, std::string_view sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds a value to a 1-based parameter index.
    Statement &bind(int index, const SqlValue &value);
    // Binds a UTF-8 text without copying it first to a QString.
    Statement &bindUtf8(int index, std::string_view text);
    // Binds a UTF-8 text without any copy: the text must stay alive and
    // unchanged until the statement is stepped for the last time with it.
    Statement &bindUtf8NoCopy(int index, std::string_view text);
    Statement &bindBlob(int index, const void *data, int size);
    template <typename... Args> Statement &bindAll(const Args &...args)
    {
        int index = 1;
        (bind(index++, toSqlValue(args)), ...);
        return *this;
    }

    // Steps once; true while a row is available.
    bool step();
    // Steps until the statement is done.
    void run();
    // Resets the statement and clears the bindings.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    SqlValue value(int column) const;
    QString text(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // Points into SQLite's buffer until the next step or reset.
    std::string_view blobView(int column) const;

    SqlRow row();
    std::vector<SqlRow> all();

private:
    Connection *m_connection;
    sqlite3_stmt *m_stmt = nullptr;
    std::shared_ptr<const QStringList> m_columns;
};

} // namespace folvia::platform::sqlite
