// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/sidebar_rows.h>

#include <QAbstractListModel>

#include <vector>

namespace folvia::ui {

// The sidebar's visible rows as a flat list for the tree view. Setting new
// rows replaces only the run that differs from the old ones (the rows a
// toggle opened or closed), so the view keeps its scroll position and
// re-lays out only what moved.
class SidebarRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const SidebarRow &rowAt(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<SidebarRow> &rows() const { return m_rows; }
    // The first row of that kind and key, or -1.
    int findRow(SidebarRowKind kind, const QString &key) const;
    // The first non-header row with the key, or -1.
    int findEntryRow(const QString &key) const;

    void setRows(std::vector<SidebarRow> rows);

private:
    std::vector<SidebarRow> m_rows;
};

} // namespace folvia::ui
