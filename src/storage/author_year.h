// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::storage {

struct ItemRow;

// The line under a title: the author (`noAuthor` when the row has none), a
// blank and the year. The table's Author column, the export and the cell
// editors all write it so.
QString authorAndYear(const ItemRow &item, const QString &noAuthor = QString());

} // namespace folvia::storage
