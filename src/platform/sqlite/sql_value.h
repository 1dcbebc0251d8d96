// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace folvia::platform::sqlite {

// One SQLite cell: NULL, integer, real, text or blob.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline SqlValue toSqlValue(std::nullopt_t)
{
    return std::monostate{};
}
inline SqlValue toSqlValue(std::monostate)
{
    return std::monostate{};
}
inline SqlValue toSqlValue(const SqlValue &v)
{
    return v;
}
inline SqlValue toSqlValue(const QString &v)
{
    return v;
}
inline SqlValue toSqlValue(const char *v)
{
    return QString::fromUtf8(v);
}
inline SqlValue toSqlValue(const QByteArray &v)
{
    return v;
}
inline SqlValue toSqlValue(int v)
{
    return static_cast<qint64>(v);
}
inline SqlValue toSqlValue(qint64 v)
{
    return v;
}
inline SqlValue toSqlValue(double v)
{
    return v;
}
template <typename T> SqlValue toSqlValue(const std::optional<T> &v)
{
    return v ? toSqlValue(*v) : SqlValue{};
}

bool isNull(const SqlValue &value);
// Text form of a cell: text as is, numbers in decimal, NULL as the null QString.
QString toText(const SqlValue &value);
std::optional<QString> toOptionalText(const SqlValue &value);
// Integer form: integers as is, reals truncated, numeric texts parsed, else 0.
qint64 toInt64(const SqlValue &value);

// One result row: the column names of the statement and the cells, in order.
class SqlRow {
public:
    SqlRow() = default;
    SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
        : m_columns(std::move(columns)), m_values(std::move(values))
    {
    }

    int size() const { return static_cast<int>(m_values.size()); }
    const QStringList &columns() const;
    const SqlValue &at(int index) const { return m_values.at(static_cast<size_t>(index)); }
    // The cell of the named column; a NULL cell when there is no such column.
    const SqlValue &value(const QString &column) const;
    bool has(const QString &column) const;
    QString text(const QString &column) const { return toText(value(column)); }
    const std::vector<SqlValue> &values() const { return m_values; }

private:
    std::shared_ptr<const QStringList> m_columns;
    std::vector<SqlValue> m_values;
};

} // namespace folvia::platform::sqlite
