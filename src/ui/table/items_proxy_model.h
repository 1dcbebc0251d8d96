// SPDX-License-Identifier: MIT
#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

namespace folvia::ui {

class ItemsTableModel;

// The rows the table shows, in the order it shows them: the search filter
// and the sort over an ItemsTableModel. The search looks at every member of
// a row (title, author, year, key, types and the four source flags as
// texts) and at the cells the user edited; the sort compares the member
// under the sort key as text, in code-unit order, equal rows keeping the
// library's order. The sort keys are prepared once per row list and the
// search texts once per row list at the first search, so a reset pays only
// for the sort, and a search or a sort never builds a text per row and
// comparison.
class ItemsProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ItemsProxyModel(QObject *parent = nullptr);

    void setItemsModel(ItemsTableModel *model);
    ItemsTableModel *itemsModel() const { return m_items; }

    void setSearchText(const QString &text);
    const QString &searchText() const { return m_search; }
    // Sorts by the column key ("title", "author", "notes" or a custom name).
    void setSortKey(const QString &key, bool ascending);
    const QString &sortKey() const { return m_sortKey; }
    bool sortAscending() const { return m_ascending; }
    // The user edited this cell: from now on its text counts for the search.
    void markEdited(const QString &itemKey, const QString &columnName);
    // Every source row in the order of the sort, the search left out: the
    // rows as an export takes them.
    std::vector<int> sortedSourceRows() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void rebuildTexts();
    void updateRows(const QList<int> &rows);
    void rebuildSortKeys();
    void prepareSearchTexts() const;
    void onColumnsChanged();
    QString searchTextOf(int sourceRow) const;
    QString sortTextOf(int sourceRow) const;

    ItemsTableModel *m_items = nullptr;
    QString m_search; // lower case
    QString m_sortKey = QStringLiteral("title");
    bool m_ascending = true;
    // The sort texts were taken from a custom column's cells.
    bool m_sortedByCustom = false;
    // Empty until the first search after a new row list.
    mutable std::vector<QString> m_searchTexts;
    std::vector<QString> m_sortTexts;
    // Source rows with edited cells, and the columns edited.
    QHash<QString, QSet<QString>> m_edited;
};

} // namespace folvia::ui
