// SPDX-License-Identifier: MIT
#include <ui/main/items_page_factory.h>

#include <ui/main/authoring_items_page.h>
#include <ui/main/item_views_wiring.h>

#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/folder_color_store.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/state/app_context.h>
#include <ui/table/items_table.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/deployment_settings.h>

namespace folvia::ui {

ItemsTable *createItemsTable(const ItemsPageRequest &request, storage::PreferencesStore &preferences)
{
    zotero::ZoteroLibraryState &library = request.library;
    ItemsTableServices services{library, preferences, library.notificationManager(),
                                request.context ? &request.context->columns : nullptr};
    if (request.context) {
        // The context's library loads the selection's columns into the same
        // store through its AI engine.
        services.libraryReportsColumnLoadFailures = true;
        QString web = request.context->deployment.zoteroWebBase;
        if (!web.endsWith(u'/'))
            web += u'/';
        services.webLibraryAddress = web;
    }
    SidebarState *sidebar = &request.sidebar;
    ItemsPageHooks hooks;
    hooks.isSidebarExpanded = [sidebar] { return sidebar->sidebarExpanded(); };
    hooks.folderColorOf = [sidebar](const QString &key) { return sidebar->folderColorOf(key); };
    ItemViewsWiring itemViews(library, {});
    itemViews.fillHooks(hooks);
    AppContext *context = request.context;
    ItemsTable *page = context ? createAuthoringItemsTable(services, authoringServices(*context), std::move(hooks),
                                                           request.openSettingsDialog, request.parent)
                               : new ItemsTable(services, nullptr, nullptr, std::move(hooks), request.parent);
    itemViews.attach(page);
    storage::PreferencesStore *store = &preferences;
    zotero::ZoteroLibraryState *state = &library;
    QObject::connect(page, &ItemsTable::folderColorPickerRequested, page, [page, sidebar, store, state](QPoint at) {
        if (!state->selectedKey())
            return;
        // A plain QString in the capture: g++ 12 with the sanitizers takes a
        // captured optional for one that may be used uninitialised.
        const QString key = *state->selectedKey();
        const QColor current = sidebar->folderColorOf(key);
        FolderColorMenu *menu = FolderColorMenu::open(page, at, current.rgba());
        QObject::connect(menu, &FolderColorMenu::colorChosen, page, [sidebar, store, key, page](QRgb colour) {
            platform::spawn(saveFolderColors(*store, *sidebar, key, colour), page,
                            QStringLiteral("Error saving folder colors: "));
        });
    });
    QObject::connect(page, &ItemsTable::sidebarToggleRequested, sidebar, &SidebarState::toggleSidebar);
    QObject::connect(sidebar, &SidebarState::folderColorChanged, page, &ItemsTable::refreshFolderColor);
    return page;
}

} // namespace folvia::ui
