// SPDX-License-Identifier: MIT
#include <ui/table/items_proxy_model.h>

#include <ui/table/items_table_model.h>

#include <algorithm>

namespace folvia::ui {

ItemsProxyModel::ItemsProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Filter and order change only when asked: a PDF status arriving must
    // not move or hide rows under the pointer.
    setDynamicSortFilter(false);
}

void ItemsProxyModel::setItemsModel(ItemsTableModel *model)
{
    if (m_items)
        disconnect(m_items, nullptr, this, nullptr);
    m_items = model;
    if (m_items) {
        // Before the proxy's own handling, so the texts are ready when it
        // filters and sorts the new rows.
        connect(m_items, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_edited.clear(); });
        connect(m_items, &QAbstractItemModel::modelReset, this, &ItemsProxyModel::rebuildTexts);
        connect(m_items, &ItemsTableModel::rowsUpdated, this, &ItemsProxyModel::updateRows);
    }
    rebuildTexts();
    setSourceModel(model);
    if (m_items) {
        // After the proxy's own handling: the custom columns of a collection
        // arrive as an insert after its rows, and a sort by one of them is
        // only right once its texts are there.
        connect(m_items, &QAbstractItemModel::columnsInserted, this, &ItemsProxyModel::onColumnsChanged);
        connect(m_items, &QAbstractItemModel::columnsRemoved, this, &ItemsProxyModel::onColumnsChanged);
    }
    sort(0, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ItemsProxyModel::onColumnsChanged()
{
    if (m_items->columnOfKey(m_sortKey) < ItemsTableModel::kFixedColumns && !m_sortedByCustom)
        return;
    rebuildSortKeys();
    invalidate();
}

QString ItemsProxyModel::searchTextOf(int sourceRow) const
{
    const storage::ItemRow &row = m_items->rowAt(sourceRow);
    QString text;
    for (const QString &key : storage::ItemRow::keys()) {
        const std::optional<QString> value = row.value(key);
        if (!value)
            continue;
        text += value->toLower();
        // A separator no search text holds, so a match never spans members.
        text += QChar(0x1f);
    }
    return text;
}

QString ItemsProxyModel::sortTextOf(int sourceRow) const
{
    const int column = m_items->columnOfKey(m_sortKey);
    if (column >= ItemsTableModel::kFixedColumns)
        return m_items->cellText(sourceRow, column);
    return m_items->rowAt(sourceRow).value(m_sortKey).value_or(QString());
}

void ItemsProxyModel::rebuildTexts()
{
    m_searchTexts.clear();
    rebuildSortKeys();
}

void ItemsProxyModel::prepareSearchTexts() const
{
    const int rows = m_items->rowCount();
    if (m_searchTexts.size() == static_cast<size_t>(rows))
        return;
    m_searchTexts.clear();
    m_searchTexts.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row)
        m_searchTexts.push_back(searchTextOf(row));
}

void ItemsProxyModel::rebuildSortKeys()
{
    m_sortTexts.clear();
    if (!m_items)
        return;
    m_sortedByCustom = m_items->columnOfKey(m_sortKey) >= ItemsTableModel::kFixedColumns;
    const int rows = m_items->rowCount();
    m_sortTexts.reserve(static_cast<size_t>(rows));
    // The column is looked up once, not per row.
    const int column = m_items->columnOfKey(m_sortKey);
    if (column >= ItemsTableModel::kFixedColumns) {
        for (int row = 0; row < rows; ++row)
            m_sortTexts.push_back(m_items->cellText(row, column));
        return;
    }
    for (int row = 0; row < rows; ++row)
        m_sortTexts.push_back(m_items->rowAt(row).value(m_sortKey).value_or(QString()));
}

void ItemsProxyModel::updateRows(const QList<int> &rows)
{
    for (int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < m_searchTexts.size())
            m_searchTexts[static_cast<size_t>(row)] = searchTextOf(row);
        if (row >= 0 && static_cast<size_t>(row) < m_sortTexts.size())
            m_sortTexts[static_cast<size_t>(row)] = sortTextOf(row);
    }
}

void ItemsProxyModel::setSearchText(const QString &text)
{
    const QString lowered = text.toLower();
    if (lowered == m_search)
        return;
    m_search = lowered;
    // Rows coming back are placed in the current order too.
    invalidate();
}

void ItemsProxyModel::setSortKey(const QString &key, bool ascending)
{
    m_sortKey = key;
    m_ascending = ascending;
    rebuildSortKeys();
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // One sort either way: a new order sorts once with the new keys, and the
    // same column and order, which sort() would skip, sorts again because
    // the keys changed. (Invalidating before a new order sorted twice.)
    if (sortColumn() == 0 && sortOrder() == order)
        invalidate();
    else
        sort(0, order);
}

void ItemsProxyModel::markEdited(const QString &itemKey, const QString &columnName)
{
    m_edited[itemKey].insert(columnName);
    if (m_sortKey == columnName && m_items) {
        const int row = m_items->rowOfItem(itemKey);
        if (row >= 0 && static_cast<size_t>(row) < m_sortTexts.size())
            m_sortTexts[static_cast<size_t>(row)] = sortTextOf(row);
    }
}

std::vector<int> ItemsProxyModel::sortedSourceRows() const
{
    std::vector<int> rows;
    if (!m_items)
        return rows;
    const int count = m_items->rowCount();
    rows.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row)
        rows.push_back(row);
    if (m_sortTexts.size() != rows.size())
        return rows;
    std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
        const int order = QString::compare(m_sortTexts[static_cast<size_t>(a)], m_sortTexts[static_cast<size_t>(b)],
                                           Qt::CaseSensitive);
        return m_ascending ? order < 0 : order > 0;
    });
    return rows;
}

bool ItemsProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_search.isEmpty() || !m_items)
        return true;
    prepareSearchTexts();
    if (static_cast<size_t>(sourceRow) < m_searchTexts.size() &&
        m_searchTexts[static_cast<size_t>(sourceRow)].contains(m_search))
        return true;
    if (m_edited.isEmpty())
        return false;
    const auto edited = m_edited.constFind(m_items->rowAt(sourceRow).itemKey);
    if (edited == m_edited.constEnd())
        return false;
    for (const QString &name : *edited) {
        const int column = m_items->columnOfKey(name);
        if (column >= ItemsTableModel::kFixedColumns &&
            m_items->cellText(sourceRow, column).contains(m_search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ItemsProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto a = static_cast<size_t>(left.row());
    const auto b = static_cast<size_t>(right.row());
    if (a >= m_sortTexts.size() || b >= m_sortTexts.size())
        return a < b;
    return QString::compare(m_sortTexts[a], m_sortTexts[b], Qt::CaseSensitive) < 0;
}

} // namespace folvia::ui
