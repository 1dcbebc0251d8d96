// SPDX-License-Identifier: MIT
#include <ui/table/items_table_model.h>

#include <storage/author_year.h>

#include <QTimer>

#include <algorithm>

namespace folvia::ui {

namespace {

constexpr auto kTitleKey = "title";
constexpr auto kAuthorKey = "author";
// The key differs from the header: headerData shows this column as "Sources".
constexpr auto kSourcesKey = "notes";

} // namespace

// Starts with an empty list, and setRows puts one in place of null, so the methods can use m_rows
// without a test.
ItemsTableModel::ItemsTableModel(ai::TableCells *cells, QObject *parent)
    : QAbstractTableModel(parent), m_cells(cells), m_rows(std::make_shared<storage::ItemRowList>())
{
    if (m_cells) {
        // The present map is the base with which onProcessingChanged compares the first change it
        // hears of.
        m_processing = m_cells->processingCells();
        connect(m_cells, &ai::TableCells::processingCellsChanged, this, &ItemsTableModel::onProcessingChanged);
    }
}

void ItemsTableModel::setRows(std::shared_ptr<storage::ItemRowList> rows)
{
    if (!rows)
        rows = std::make_shared<storage::ItemRowList>();
    // The same list needs no reset, which would cost the views their selection; changes within it
    // come through rowChanged.
    if (rows == m_rows)
        return;
    beginResetModel();
    // The old list may live on elsewhere; still connected, its row numbers would be taken for rows
    // of the new list.
    if (m_rows)
        disconnect(m_rows.get(), nullptr, this, nullptr);
    m_rows = std::move(rows);
    // Row numbers collected from the old list mean nothing in the new one. A flush already queued
    // then finds nothing to report.
    m_changedRows.clear();
    connect(m_rows.get(), &storage::ItemRowList::rowChanged, this, &ItemsTableModel::onRowChanged);
    // Has to be done before the reset ends, since listeners may look items up as soon as
    // modelReset arrives.
    rebuildItemIndex();
    endResetModel();
}

void ItemsTableModel::setColumnSet(ai::ColumnSet *set)
{
    if (set == m_set)
        return;
    // Naming this object as receiver also removes the lambda connections, which have it as their
    // context.
    if (m_set)
        disconnect(m_set, nullptr, this, nullptr);
    m_set = set;
    if (m_set) {
        connect(m_set, &ai::ColumnSet::columnsChanged, this, &ItemsTableModel::reloadColumns);
        connect(m_set, &ai::ColumnSet::columnChanged, this, [this](const QString &name) {
            const int column = columnOfKey(name);
            if (column >= 0) {
                emit headerDataChanged(Qt::Horizontal, column, column);
                // Without rows the last row would be -1 and the range invalid.
                if (rowCount() > 0)
                    emit dataChanged(index(0, column), index(rowCount() - 1, column));
            } else {
                // A renamed column is found by its object, not its old name.
                reloadColumns();
            }
        });
        connect(m_set, &ai::ColumnSet::cellChanged, this, [this](const QString &columnName, const QString &itemKey) {
            const int row = rowOfItem(itemKey);
            const int column = columnOfKey(columnName);
            if (row >= 0 && column >= 0)
                emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
        });
        connect(m_set, &ai::ColumnSet::loadStateChanged, this, &ItemsTableModel::reloadColumns);
    }
    // Also runs for a null set, which takes the custom columns away.
    reloadColumns();
}

void ItemsTableModel::reloadColumns()
{
    // Compares the new list with the shown one and reports the smallest change it recognises:
    // none, columns added at the end, one column removed. Views keep their selection and scroll
    // position through these, while the reset at the end drops them.
    std::vector<ai::ColumnPtr> next = m_set ? m_set->columns() : std::vector<ai::ColumnPtr>{};
    if (next == m_columns) {
        // Same objects in the same order: only their contents may have changed.
        if (!m_columns.empty()) {
            emit headerDataChanged(Qt::Horizontal, kFixedColumns, columnCount() - 1);
            if (rowCount() > 0)
                emit dataChanged(index(0, kFixedColumns), index(rowCount() - 1, columnCount() - 1));
        }
        return;
    }
    const int oldCount = static_cast<int>(m_columns.size());
    const int newCount = static_cast<int>(next.size());
    // The length is tested first because std::equal reads as many entries from the new list as the
    // old one has. From A, B to A, B, C, D the old count is 2, and the columns kFixedColumns + 2
    // to kFixedColumns + 3 are inserted.
    const bool appended = newCount > oldCount && std::equal(m_columns.begin(), m_columns.end(), next.begin());
    if (appended) {
        beginInsertColumns(QModelIndex(), kFixedColumns + oldCount, kFixedColumns + newCount - 1);
        m_columns = std::move(next);
        endInsertColumns();
        return;
    }
    if (newCount == oldCount - 1) {
        // One column removed: the first position where the lists part.
        int gone = 0;
        while (gone < newCount && m_columns[static_cast<size_t>(gone)] == next[static_cast<size_t>(gone)])
            ++gone;
        // From A, B, C to A, C the loop stops at 1, and the rest, C, equals the old list from 2
        // on, so column 1 went. If the last column went, both rests are empty and equal. A list
        // that is one shorter but differs elsewhere fails here and leads to the reset.
        if (std::equal(next.begin() + gone, next.end(), m_columns.begin() + gone + 1)) {
            beginRemoveColumns(QModelIndex(), kFixedColumns + gone, kFixedColumns + gone);
            m_columns = std::move(next);
            endRemoveColumns();
            return;
        }
    }
    // A reorder or a new collection's list: the columns are laid out anew.
    beginResetModel();
    m_columns = std::move(next);
    endResetModel();
}

void ItemsTableModel::rebuildItemIndex()
{
    // If two rows had the same key, the later one would win.
    m_rowOfItem.clear();
    m_rowOfItem.reserve(m_rows->size());
    for (int row = 0; row < m_rows->size(); ++row)
        m_rowOfItem.insert(m_rows->at(row).itemKey, row);
}

int ItemsTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below its cells, so a valid parent gives 0.
    return parent.isValid() ? 0 : m_rows->size();
}

int ItemsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kFixedColumns + static_cast<int>(m_columns.size());
}

QString ItemsTableModel::columnKey(int column) const
{
    switch (column) {
    case kTitleColumn:
        return QString::fromLatin1(kTitleKey);
    case kAuthorColumn:
        return QString::fromLatin1(kAuthorKey);
    case kSourcesColumn:
        return QString::fromLatin1(kSourcesKey);
    default:
        break;
    }
    const ai::ColumnPtr custom = customColumn(column);
    return custom ? custom->name : QString();
}

int ItemsTableModel::columnOfKey(const QString &key) const
{
    // Custom names are looked at first only where no fixed key can be meant:
    // a custom column never takes the place of a fixed one.
    for (int column = 0; column < kFixedColumns; ++column) {
        if (columnKey(column) == key)
            return column;
    }
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->name == key)
            return kFixedColumns + static_cast<int>(i);
    }
    return -1;
}

ai::ColumnPtr ItemsTableModel::customColumn(int column) const
{
    const int i = column - kFixedColumns;
    if (i < 0 || i >= static_cast<int>(m_columns.size()))
        return nullptr;
    return m_columns[static_cast<size_t>(i)];
}

int ItemsTableModel::rowOfItem(const QString &itemKey) const
{
    const auto it = m_rowOfItem.constFind(itemKey);
    // A changed row does not rebuild the index, so a hit is checked against the row itself: a row
    // that holds another key by now gives -1.
    if (it == m_rowOfItem.constEnd() || *it >= m_rows->size() || m_rows->at(*it).itemKey != itemKey)
        return -1;
    return *it;
}

QString ItemsTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_rows->size())
        return QString();
    const storage::ItemRow &item = m_rows->at(row);
    switch (column) {
    case kTitleColumn:
        return item.title.value_or(QString());
    case kAuthorColumn:
        return storage::authorAndYear(item);
    case kSourcesColumn:
        return QString();
    default:
        break;
    }
    const ai::ColumnPtr custom = customColumn(column);
    // Values are kept by item key and not by row, so they stay with their item when the rows
    // change. An item without a value gives an empty string.
    return custom ? custom->values.value(item.itemKey) : QString();
}

bool ItemsTableModel::isProcessing(int row, int column) const
{
    if (column < kFixedColumns || row < 0 || row >= m_rows->size())
        return false;
    const auto it = m_processing.constFind(m_rows->at(row).itemKey);
    return it != m_processing.constEnd() && it->contains(columnKey(column));
}

// Goes through the marks instead of all cells. Marks for items outside the list or for columns not
// shown are left out.
std::vector<std::pair<int, int>> ItemsTableModel::processingCells() const
{
    std::vector<std::pair<int, int>> cells;
    for (auto it = m_processing.constBegin(); it != m_processing.constEnd(); ++it) {
        const int row = rowOfItem(it.key());
        if (row < 0)
            continue;
        for (const QString &name : it.value()) {
            const int column = columnOfKey(name);
            if (column >= kFixedColumns)
                cells.emplace_back(row, column);
        }
    }
    return cells;
}

QVariant ItemsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows->size() || index.column() >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case ItemKeyRole:
        return m_rows->at(index.row()).itemKey;
    case ColumnKeyRole:
        return columnKey(index.column());
    case ProcessingRole:
        return isProcessing(index.row(), index.column());
    case IsCustomRole:
        return index.column() >= kFixedColumns;
    default:
        break;
    }
    return {};
}

QVariant ItemsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case kTitleColumn:
        return QStringLiteral("Title");
    case kAuthorColumn:
        return QStringLiteral("Author");
    case kSourcesColumn:
        return QStringLiteral("Sources");
    default:
        break;
    }
    const ai::ColumnPtr custom = customColumn(section);
    return custom ? QVariant(custom->displayName) : QVariant();
}

void ItemsTableModel::onRowChanged(int row)
{
    m_changedRows.push_back(row);
    if (m_flushPending)
        return;
    // The walk writes hundreds of rows in one go: they reach the views once,
    // after the current event, as ranges.
    m_flushPending = true;
    QTimer::singleShot(0, this, &ItemsTableModel::flushChangedRows);
}

void ItemsTableModel::flushChangedRows()
{
    // The flag and the list are cleared before anything is emitted, so a row changed by a listener
    // starts a new round.
    m_flushPending = false;
    std::vector<int> rows = std::exchange(m_changedRows, {});
    // Sorted and without duplicates, neighbours form runs: 4, 2, 3, 3, 7 becomes 2, 3, 4, 7 and
    // goes out as the ranges 2 to 4 and 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> changed;
    changed.reserve(static_cast<qsizetype>(rows.size()));
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        // Only the fixed columns are covered, as they are read from the row; the texts of custom
        // columns are reported through cellChanged.
        if (rows[i] >= 0 && rows[j] < rowCount())
            emit dataChanged(index(rows[i], kTitleColumn), index(rows[j], kSourcesColumn));
        i = j + 1;
    }
    for (int row : rows) {
        if (row >= 0 && row < rowCount())
            changed.push_back(row);
    }
    if (!changed.isEmpty())
        emit rowsUpdated(changed);
}

void ItemsTableModel::onProcessingChanged(const ai::ProcessingMap &cells)
{
    std::vector<std::pair<int, int>> touched;
    // Collects the names that are in just one of the two sets: with X, Y before and Y, Z after,
    // the cells of X and Z are touched and Y is left alone.
    auto collect = [&](const QString &itemKey, const QSet<QString> &before, const QSet<QString> &after) {
        const int row = rowOfItem(itemKey);
        if (row < 0)
            return;
        for (const QString &name : before) {
            if (!after.contains(name))
                touched.emplace_back(row, columnOfKey(name));
        }
        for (const QString &name : after) {
            if (!before.contains(name))
                touched.emplace_back(row, columnOfKey(name));
        }
    };
    // An item missing from the new map is compared with an empty set, so all its marks count as
    // removed. The second loop adds the items that only the new map has.
    for (auto it = m_processing.constBegin(); it != m_processing.constEnd(); ++it)
        collect(it.key(), it.value(), cells.value(it.key()));
    for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
        if (!m_processing.contains(it.key()))
            collect(it.key(), {}, it.value());
    }
    // The old map is needed up to here for the comparison, and the new one must be in place before
    // the signals, since views then ask isProcessing.
    m_processing = cells;
    emitCells(std::move(touched), {ProcessingRole, Qt::DisplayRole});
}

// Names without a column arrive as -1 and are dropped here together with the fixed columns, before
// an index is made from them.
void ItemsTableModel::emitCells(std::vector<std::pair<int, int>> cells, const QList<int> &roles)
{
    // By column, then row: each run of neighbouring rows is one range.
    std::erase_if(cells,
                  [this](const auto &cell) { return cell.second < kFixedColumns || cell.second >= columnCount(); });
    // With the pairs (row, column) (3, 5), (4, 6), (4, 5) the order becomes (3, 5), (4, 5), (4,
    // 6): one range for rows 3 to 4 of column 5 and one for row 4 of column 6.
    std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    size_t i = 0;
    while (i < cells.size()) {
        size_t j = i;
        while (j + 1 < cells.size() && cells[j + 1].second == cells[i].second &&
               cells[j + 1].first == cells[j].first + 1)
            ++j;
        emit dataChanged(index(cells[i].first, cells[i].second), index(cells[j].first, cells[i].second), roles);
        i = j + 1;
    }
}

} // namespace folvia::ui
