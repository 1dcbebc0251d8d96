// SPDX-License-Identifier: MIT
#include <storage/author_year.h>

#include <storage/item_row.h>

namespace folvia::storage {

// Produces the author line as views or as one string; authorAndYear joins what authorAndYearParts
// returns, so both forms agree. The views own no text, so the row and noAuthor must outlive them.
std::array<QStringView, 3> authorAndYearParts(const ItemRow &item, QStringView noAuthor)
{
    const QStringView author = item.author ? QStringView(*item.author) : noAuthor;
    // Without a year the blank stays: "Smith" gives "Smith ".
    const QStringView year = item.year ? QStringView(*item.year) : QStringView();
    return {author, QStringView(u" "), year};
}

QString authorAndYear(const ItemRow &item, const QString &noAuthor)
{
    const std::array<QStringView, 3> parts = authorAndYearParts(item, noAuthor);
    QString line;
    line.reserve(parts[0].size() + parts[1].size() + parts[2].size());
    for (const QStringView part : parts)
        line.append(part);
    return line;
}

} // namespace folvia::storage
