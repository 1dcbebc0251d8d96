// SPDX-License-Identifier: MIT
#include "sql_value.h"

namespace folvia::platform::sqlite {

// Converts SQLite cells to text or integers and looks them up by column name within a row.
// Conversions test the variant's alternatives in turn and fall back to a null or zero result
// instead of failing.
bool isNull(const SqlValue &value)
{
    return std::holds_alternative<std::monostate>(value);
}

QString toText(const SqlValue &value)
{
    if (auto *s = std::get_if<QString>(&value))
        return *s;
    if (auto *i = std::get_if<qint64>(&value))
        return QString::number(*i);
    // 17 significant digits let a double survive the round trip; 0.1 gives 0.10000000000000001.
    if (auto *d = std::get_if<double>(&value))
        return QString::number(*d, 'g', 17);
    if (auto *b = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*b);
    return QString();
}

std::optional<QString> toOptionalText(const SqlValue &value)
{
    if (isNull(value))
        return std::nullopt;
    return toText(value);
}

qint64 toInt64(const SqlValue &value)
{
    if (auto *i = std::get_if<qint64>(&value))
        return *i;
    if (auto *d = std::get_if<double>(&value))
        return static_cast<qint64>(*d);
    // Text that is not a whole number gives 0, as "1.5" does.
    if (auto *s = std::get_if<QString>(&value))
        return s->trimmed().toLongLong();
    return 0;
}

const QStringList &SqlRow::columns() const
{
    static const QStringList none;
    return m_columns ? *m_columns : none;
}

const SqlValue &SqlRow::value(const QString &column) const
{
    // Static because a reference to it is returned.
    static const SqlValue null;
    if (!m_columns)
        return null;
    // With duplicate column names the first one wins. A missing column looks like a NULL cell;
    // has() tells them apart.
    const qsizetype index = m_columns->indexOf(column);
    return index < 0 ? null : m_values[static_cast<size_t>(index)];
}

bool SqlRow::has(const QString &column) const
{
    return m_columns && m_columns->contains(column);
}

} // namespace folvia::platform::sqlite
