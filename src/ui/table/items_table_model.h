// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <storage/item_row.h>

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace folvia::ui {

// The items of the collection in view as a table: the three fixed columns
// Title, Author and Sources, then the collection's custom columns in order.
// It reads the library state's shared rows and the collection's column set
// directly and copies neither. Row changes (the PDF status walk), cells
// being filled and single answers reach the views as dataChanged ranges of
// just the changed cells, never as a reset. Lives on the event loop's thread.
class ItemsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // The cell's text as data() shows it, before any cut for painting.
        ItemKeyRole = Qt::UserRole + 1,
        ColumnKeyRole,
        // true while an AI run fills the cell.
        ProcessingRole,
        IsCustomRole,
    };
    static constexpr int kTitleColumn = 0;
    static constexpr int kAuthorColumn = 1;
    static constexpr int kSourcesColumn = 2;
    static constexpr int kFixedColumns = 3;

    explicit ItemsTableModel(ai::TableCells *cells = nullptr, QObject *parent = nullptr);

    // The rows to show; a new list resets the model.
    void setRows(std::shared_ptr<storage::ItemRowList> rows);
    const std::shared_ptr<storage::ItemRowList> &rows() const { return m_rows; }
    // The column set of the collection in view, or none.
    void setColumnSet(ai::ColumnSet *set);
    ai::ColumnSet *columnSet() const { return m_set; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column key: "title", "author", "notes" (Sources) or the custom
    // column's name.
    QString columnKey(int column) const;
    // The column of a key, or -1.
    int columnOfKey(const QString &key) const;
    // The custom column shown at that position, or null for a fixed one.
    ai::ColumnPtr customColumn(int column) const;
    const std::vector<ai::ColumnPtr> &customColumns() const { return m_columns; }
    // The row of the item, or -1.
    int rowOfItem(const QString &itemKey) const;
    const storage::ItemRow &rowAt(int row) const { return m_rows->at(row); }

    // The text a cell shows: Author is author and year joined by a blank,
    // a custom cell the column's value for the item.
    QString cellText(int row, int column) const;
    bool isProcessing(int row, int column) const;
    // Cells being filled, as (row, column) pairs of this model.
    std::vector<std::pair<int, int>> processingCells() const;

signals:
    // Rows whose fixed members changed, in ascending order (one batch).
    void rowsUpdated(const QList<int> &rows);

private:
    void rebuildItemIndex();
    void reloadColumns();
    void onRowChanged(int row);
    void flushChangedRows();
    void onProcessingChanged(const ai::ProcessingMap &cells);
    void emitCells(std::vector<std::pair<int, int>> cells, const QList<int> &roles);

    QPointer<ai::TableCells> m_cells;
    std::shared_ptr<storage::ItemRowList> m_rows;
    QPointer<ai::ColumnSet> m_set;
    std::vector<ai::ColumnPtr> m_columns;
    QHash<QString, int> m_rowOfItem;
    ai::ProcessingMap m_processing;
    std::vector<int> m_changedRows;
    bool m_flushPending = false;
};

} // namespace folvia::ui
