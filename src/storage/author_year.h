// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace folvia::storage {

struct ItemRow;

// The line under a title: the author (`noAuthor` when the row has none), a
// blank and the year. The table's Author column, the export and the cell
// editors all write it so.
QString authorAndYear(const ItemRow &item, const QString &noAuthor = QString());

// The same line as its three parts in order, viewing the row and noAuthor:
// for a writer that encodes them straight into its own buffer.
std::array<QStringView, 3> authorAndYearParts(const ItemRow &item, QStringView noAuthor = {});

} // namespace folvia::storage
