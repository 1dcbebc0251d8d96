// SPDX-License-Identifier: MIT
// What the items page answers the authoring screens (ItemsPageLink).
#include <ui/table/items_table.h>

#include <ui/table/frozen_pane_table.h>
#include <ui/table/items_table_model.h>

#include <ai/column_store.h>

#include <storage/author_year.h>
#include <storage/item_row.h>

#include <platform/debug_log.h>

#include <QTableView>

#include <exception>

namespace folvia::ui {

namespace {

// An empty cell stays empty, which is how the screens take the editor or palette mark away again.
std::optional<CellRef> cellRefOf(const PageCell &cell)
{
    if (!cell)
        return std::nullopt;
    return CellRef{cell->first, cell->second};
}

} // namespace

std::optional<QString> ItemsTable::collectionKey() const
{
    return m_state->columnsCollectionKey();
}

ai::ColumnSet *ItemsTable::editableColumnSet() const
{
    // A set can be there without being editable. Callers get null in both cases and must test for
    // it, as storeCellEdit does.
    return m_state->columnsEditable() ? m_state->columnSet() : nullptr;
}

QStringList ItemsTable::itemKeys() const
{
    QStringList keys;
    // The keys follow the model's row order; neither the search nor the sort has a part in it. No
    // list gives no keys.
    if (!m_model->rows())
        return keys;
    const storage::ItemRowList &rows = *m_model->rows();
    keys.reserve(rows.size());
    for (const storage::ItemRow &row : rows.rows())
        keys.append(row.itemKey);
    return keys;
}

void ItemsTable::setCellsProcessing(const QStringList &itemKeys, const QString &columnName, bool processing)
{
    m_state->setCellsProcessing(itemKeys, columnName, processing);
}

bool ItemsTable::cellsBeingFilled() const
{
    return !m_state->processingMarks().isEmpty();
}

void ItemsTable::saveCellEdit(const QString &itemKey, const QString &columnName, const QString &text)
{
    m_state->saveCellEdit(itemKey, columnName, text);
}

// The texts are taken by value, since references could dangle once the coroutine suspends in the
// save.
QCoro::Task<bool> ItemsTable::storeCellEdit(QString itemKey, QString columnName, QString text)
{
    // The edit goes into the cell first; if it is refused, nothing is written.
    if (!m_state->saveCellEdit(itemKey, columnName, text))
        co_return false;
    QPointer<ai::ColumnSet> set = editableColumnSet();
    // The edit was taken but there is no editable set to wait for, which counts as success.
    if (!set)
        co_return true;
    try {
        auto saving = set->save();
        co_await std::move(saving);
    } catch (...) {
        // The set has shown "Unable to save data." for the failed write.
        platform::debugLog(QStringLiteral("Error saving custom columns: "), std::current_exception());
        // The exception ends here, so callers learn of a failed save by the result alone.
        co_return false;
    }
    co_return true;
}

std::optional<EditorCellContext> ItemsTable::editorCell(const QString &itemKey, const QString &columnName) const
{
    const int row = m_model->rowOfItem(itemKey);
    const int column = m_model->columnOfKey(columnName);
    const QRect box = cellRect(itemKey, columnName);
    // Fixed columns pass here, unlike in openCellEditor; a cell that is not shown has no valid box
    // and gives no context.
    if (row < 0 || column < 0 || !box.isValid())
        return std::nullopt;
    const storage::ItemRow &item = m_model->rowAt(row);
    EditorCellContext context;
    context.itemTitle = item.title.value_or(QStringLiteral("No Title"));
    context.authorYear = storage::authorAndYear(item, QStringLiteral("Unknown"));
    const ai::ColumnPtr custom = m_model->customColumn(column);
    // Fixed columns have no column object, so their key, such as "title", serves as the name.
    context.columnDisplayName = custom ? custom->displayName : columnName;
    const QWidget *viewport = mainView()->viewport();
    // The box is in viewport coordinates and is moved into those of the page: with the viewport at
    // (200, 90), a cell at (10, 30) lands at (210, 120), its size unchanged.
    context.cellBox = QRect(viewport->mapTo(this, box.topLeft()), box.size());
    return context;
}

void ItemsTable::setEditorCell(const PageCell &cell)
{
    m_state->setActiveEditorCell(cellRefOf(cell));
}

void ItemsTable::setPaletteCell(const PageCell &cell)
{
    m_state->setPaletteCell(cellRefOf(cell));
}

void ItemsTable::scrollTableBy()
{
    m_table->scrollToEnd();
}

} // namespace folvia::ui
