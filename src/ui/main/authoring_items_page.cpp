// SPDX-License-Identifier: MIT
#include <ui/main/authoring_items_page.h>

#include <ui/authoring/items_page_authoring.h>
#include <ui/state/app_context.h>
#include <ui/table/items_table_model.h>

#include <storage/item_row.h>

#include <memory>

namespace folvia::ui {

AuthoringServices authoringServices(AppContext &context)
{
    return AuthoringServices{context.ai,      context.runBackend, context.prompts,
                             context.columns, context.tableCells, context.columnRunner,
                             context.library, context.index,      context.notifications};
}

namespace {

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
                                      std::function<void(int tab)> openSettingsDialog, QWidget *parent)
{
    // The hooks exist before the page, the screens after it.
    auto screens = std::make_shared<QPointer<ItemsPageAuthoring>>();
    hooks.openColumnEditor = [screens](const QString &displayName, bool isNew) {
        if (*screens)
            (*screens)->showColumnEditor(displayName, isNew);
    };
    hooks.toggleAiPanel = [screens](bool open) {
        if (*screens)
            (*screens)->setAiPanelOpen(open);
    };
    hooks.openPromptPalette = [screens](const CellRef &cell, QPoint windowPos) {
        if (*screens)
            (*screens)->openPromptPalette(cell.itemKey, cell.columnName, windowPos);
    };
    auto *page = new ItemsTable(services, &authoring.cells, &authoring.runner, std::move(hooks), parent);
    *screens = new ItemsPageAuthoring(authoring, linkTo(page, std::move(openSettingsDialog)));
    return page;
}

ItemsPageAuthoring *authoringOf(const ItemsTable *page)
{
    return page ? page->findChild<ItemsPageAuthoring *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace folvia::ui
