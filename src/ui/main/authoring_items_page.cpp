// SPDX-License-Identifier: MIT
#include <ui/main/authoring_items_page.h>

#include <storage/author_year.h>

#include <ui/authoring/items_page_authoring.h>
#include <ui/state/app_context.h>
#include <ui/table/items_table_model.h>

#include <ai/column_store.h>
#include <storage/item_row.h>

#include <platform/debug_log.h>

#include <QTableView>

namespace folvia::ui {

AuthoringServices authoringServices(AppContext &context)
{
    return AuthoringServices{context.ai,      context.runBackend, context.prompts,
                             context.columns, context.tableCells, context.columnRunner,
                             context.library, context.index,      context.notifications};
}

namespace {

// Writes the text into the cell and waits until the column list is stored.
QCoro::Task<bool> storeCellEdit(QPointer<ItemsTable> page, QString itemKey, QString columnName, QString text)
{
    if (!page)
        co_return false;
    if (!page->state().saveCellEdit(itemKey, columnName, text))
        co_return false;
    QPointer<ai::ColumnSet> set = page->state().columnsEditable() ? page->state().columnSet() : nullptr;
    if (!set)
        co_return true;
    try {
        auto saving = set->save();
        co_await std::move(saving);
    } catch (...) {
        // The set has shown "Unable to save data." for the failed write.
        platform::debugLog(QStringLiteral("Error saving custom columns: "), std::current_exception());
        co_return false;
    }
    co_return true;
}

std::optional<EditorCellContext> editorCellOf(ItemsTable &page, const QString &itemKey, const QString &columnName)
{
    const ItemsTableModel &model = page.model();
    const int row = model.rowOfItem(itemKey);
    const int column = model.columnOfKey(columnName);
    const QRect box = page.cellRect(itemKey, columnName);
    if (row < 0 || column < 0 || !box.isValid())
        return std::nullopt;
    const storage::ItemRow &item = model.rowAt(row);
    EditorCellContext context;
    context.itemTitle = item.title.value_or(QStringLiteral("No Title"));
    context.authorYear = storage::authorAndYear(item, QStringLiteral("Unknown"));
    const ai::ColumnPtr custom = model.customColumn(column);
    context.columnDisplayName = custom ? custom->displayName : columnName;
    QWidget *viewport = page.mainView()->viewport();
    context.cellBox = QRect(viewport->mapTo(&page, box.topLeft()), box.size());
    return context;
}

ItemsPageLink linkTo(ItemsTable *table, std::function<void(int)> openSettingsDialog)
{
    QPointer<ItemsTable> page(table);
    ItemsPageLink link;
    link.page = table;
    link.collectionKey = [page]() -> std::optional<QString> {
        return page ? page->state().columnsCollectionKey() : std::nullopt;
    };
    link.columnSet = [page]() -> ai::ColumnSet * {
        return page && page->state().columnsEditable() ? page->state().columnSet() : nullptr;
    };
    link.itemKeys = [page] {
        QStringList keys;
        if (!page || !page->model().rows())
            return keys;
        const storage::ItemRowList &rows = *page->model().rows();
        keys.reserve(rows.size());
        for (const storage::ItemRow &row : rows.rows())
            keys.append(row.itemKey);
        return keys;
    };
    link.setCellsProcessing = [page](const QStringList &itemKeys, const QString &columnName, bool processing) {
        if (page)
            page->state().setCellsProcessing(itemKeys, columnName, processing);
    };
    link.cellsBeingFilled = [page] { return page && !page->state().processingMarks().isEmpty(); };
    link.saveCellEdit = [page](const QString &itemKey, const QString &columnName, const QString &text) {
        if (page)
            page->state().saveCellEdit(itemKey, columnName, text);
    };
    link.editorCell = [page](const QString &itemKey, const QString &columnName) -> std::optional<EditorCellContext> {
        return page ? editorCellOf(*page, itemKey, columnName) : std::nullopt;
    };
    link.setEditorCell = [page](const std::optional<std::pair<QString, QString>> &cell) {
        if (!page)
            return;
        if (cell)
            page->state().setActiveEditorCell(CellRef{cell->first, cell->second});
        else
            page->state().setActiveEditorCell(std::nullopt);
    };
    link.setPaletteCell = [page](const std::optional<std::pair<QString, QString>> &cell) {
        if (!page)
            return;
        if (cell)
            page->state().setPaletteCell(CellRef{cell->first, cell->second});
        else
            page->state().setPaletteCell(std::nullopt);
    };
    link.storeCellEdit = [page](QString itemKey, QString columnName, QString text) {
        return storeCellEdit(page, std::move(itemKey), std::move(columnName), std::move(text));
    };
    link.scrollTableBy = [page] {
        if (page)
            page->scrollTableBy();
    };
    link.aiPanelClosed = [page] {
        if (page)
            page->setAiPanelOpen(false);
    };
    link.showSettingsDialog = std::move(openSettingsDialog);
    return link;
}

} // namespace

ItemsTable *createAuthoringItemsTable(ItemsTableServices services, AuthoringServices authoring, ItemsPageHooks hooks,
                                      std::function<void(int tab)> openSettingsDialog, QWidget *parent,
                                      ItemsPageAuthoring **screensOut)
{
    auto *page = new ItemsTable(services, &authoring.cells, &authoring.runner, std::move(hooks), parent);
    auto *screens = new ItemsPageAuthoring(authoring, linkTo(page, std::move(openSettingsDialog)));
    QObject::connect(page, &ItemsTable::columnEditorRequested, screens, &ItemsPageAuthoring::showColumnEditor);
    QObject::connect(page, &ItemsTable::aiPanelToggled, screens, &ItemsPageAuthoring::setAiPanelOpen);
    QObject::connect(page, &ItemsTable::promptPaletteRequested, screens,
                     [screens](const CellRef &cell, QPoint windowPos) {
                         screens->openPromptPalette(cell.itemKey, cell.columnName, windowPos);
                     });
    QObject::connect(page, &ItemsTable::floatingEditorRequested, screens,
                     [screens](const CellRef &cell, const QString &text) {
                         screens->openFloatingCellEditor(cell.itemKey, cell.columnName, text);
                     });
    if (screensOut)
        *screensOut = screens;
    return page;
}

} // namespace folvia::ui
