// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_row_model.h>

#include <ui/controls/plain_tooltip.h>

#include <algorithm>

namespace folvia::ui {

namespace {

// Holds the rows as a flat list and tells the view about changes in as few steps as it can. New
// rows are compared with the old ones from both ends, the differing middle is removed and
// inserted, and then the whole list is replaced and reported as changed. The lookups scan from the
// top and return row numbers, which hold only until the next setRows.
bool sameRow(const SidebarRow &a, const SidebarRow &b)
{
    // Name, level and arrow state are left out, so a renamed or toggled row counts as kept and is
    // not removed and inserted again.
    return a.kind == b.kind && a.key == b.key && a.groupId == b.groupId;
}

} // namespace

int SidebarRowModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a tree view would otherwise find the whole list again under each row.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SidebarRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SidebarRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::ToolTipRole:
        // Names come from the server (any group member may set them).
        return plainToolTip(row.name);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarRowModel::flags(const QModelIndex &index) const
{
    // Not selectable: the highlight comes from the paint state's selected key, not from the view's
    // selection.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

int SidebarRowModel::findRow(SidebarRowKind kind, const QString &key) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == kind && m_rows[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

int SidebarRowModel::findEntryRow(const QString &key) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Skipping headers keeps the key "root" from finding My Library.
        if (!m_rows[i].isHeader() && m_rows[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

void SidebarRowModel::setRows(std::vector<SidebarRow> rows)
{
    if (rows == m_rows)
        return;
    const size_t oldSize = m_rows.size();
    const size_t newSize = rows.size();
    const size_t shorter = std::min(oldSize, newSize);
    size_t prefix = 0;
    while (prefix < shorter && sameRow(m_rows[prefix], rows[prefix]))
        ++prefix;
    size_t suffix = 0;
    // The limit keeps the two runs from overlapping. From [A, A] to [A] the prefix is 1 and the
    // suffix must stay 0, or the unsigned counts below would wrap around.
    while (suffix < shorter - prefix && sameRow(m_rows[oldSize - 1 - suffix], rows[newSize - 1 - suffix]))
        ++suffix;

    const size_t removed = oldSize - prefix - suffix;
    // From [A, B, C] to [A, X, Y, B, C] the prefix is 1 and the suffix 2, so nothing is removed
    // and rows 1 to 2 are inserted.
    const size_t inserted = newSize - prefix - suffix;
    const int first = static_cast<int>(prefix);
    if (removed > 0) {
        beginRemoveRows({}, first, first + static_cast<int>(removed) - 1);
        const auto from = m_rows.begin() + static_cast<std::ptrdiff_t>(prefix);
        m_rows.erase(from, from + static_cast<std::ptrdiff_t>(removed));
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, first, first + static_cast<int>(inserted) - 1);
        const auto source = rows.begin() + static_cast<std::ptrdiff_t>(prefix);
        // Copied, not moved, because the complete list is still needed for the assignment below.
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(prefix), source,
                      source + static_cast<std::ptrdiff_t>(inserted));
        endInsertRows();
    }
    // Rows kept in place may still have a new name or arrow state.
    m_rows = std::move(rows);
    // An empty list has no valid first index to report.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1));
}

} // namespace folvia::ui
