// SPDX-License-Identifier: MIT
#include <ui/main/authoring_items_page.h>

#include <ui/authoring/items_page_authoring.h>
#include <ui/state/app_context.h>

namespace folvia::ui {

// Builds the items page together with its authoring screens and joins the two through signals: the
// page announces a request, and a connection made here carries it to the matching screen method.
// The services are gathered from the root context first, then handed to the page builder. The
// values below are positional, so their order has to follow the declaration of AuthoringServices.
AuthoringServices authoringServices(AppContext &context)
{
    return AuthoringServices{context.ai,      context.runBackend, context.prompts,
                             context.columns, context.tableCells, context.columnRunner,
                             context.library, context.index,      context.notifications};
}

ItemsTable *createAuthoringItemsTable(ItemsTableServices services, AuthoringServices authoring,
                                      std::unique_ptr<ItemsPageSurroundings> surroundings,
                                      std::function<void(int tab)> openSettingsDialog, QWidget *parent,
                                      ItemsPageAuthoring **screensOut)
{
    auto *page = new ItemsTable(services, &authoring.cells, &authoring.runner, std::move(surroundings), parent);
    auto *screens = new ItemsPageAuthoring(authoring, PageLinkRef(*page));
    // With an empty callback the signal is left unconnected here. The page is the context object,
    // so the connection ends with it.
    if (openSettingsDialog)
        QObject::connect(page, &ItemsTable::settingsDialogRequested, page, std::move(openSettingsDialog));
    QObject::connect(page, &ItemsTable::columnEditorRequested, screens, &ItemsPageAuthoring::showColumnEditor);
    QObject::connect(page, &ItemsTable::aiPanelToggled, screens, &ItemsPageAuthoring::setAiPanelOpen);
    // The signal carries a CellRef while the palette takes the item key and the column name
    // separately, so a lambda unpacks it.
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
