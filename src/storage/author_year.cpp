// SPDX-License-Identifier: MIT
#include <storage/author_year.h>

#include <storage/item_row.h>

namespace folvia::storage {

QString authorAndYear(const ItemRow &item, const QString &noAuthor)
{
    return item.author.value_or(noAuthor) + QLatin1Char(' ') + item.year.value_or(QString());
}

} // namespace folvia::storage
