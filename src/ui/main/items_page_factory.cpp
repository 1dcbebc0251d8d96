// SPDX-License-Identifier: MIT
#include <ui/main/items_page_factory.h>

#include <ui/main/authoring_items_page.h>
#include <ui/main/item_views_wiring.h>

#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/folder_color_store.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/table/items_table.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>

namespace folvia::ui {

// Builds the items page and connects it to the sidebar and the stored folder colours. The services
// and the page's surroundings are put together first, because the page takes both when it is made;
// the item views attach once it exists. A colour request from the page opens a menu at the given
// point, and the chosen colour goes to a save task; a colour change reported by the sidebar
// refreshes the page.
ItemsTable *createItemsTable(const ItemsPageRequest &request)
{
    const AuthoringServices &authoring = request.authoring;
    zotero::ZoteroLibraryState &library = authoring.library;
    ItemsTableServices services{library, request.preferences, library.notificationManager(), &authoring.columns};
    services.libraryReportsColumnLoadFailures = request.libraryReportsColumnLoadFailures;
    QString web = request.webLibraryBase;
    // An address that already ends in a slash stays as it is; an empty one becomes a single slash.
    if (!web.endsWith(u'/'))
        web += u'/';
    services.webLibraryAddress = web;
    SidebarState *sidebar = &request.sidebar;
    ItemViewsWiring itemViews(library, {});
    ItemsTable *page = createAuthoringItemsTable(services, authoring, itemViews.surroundings(sidebar),
                                                 request.openSettingsDialog, request.parent);
    itemViews.attach(page);
    storage::PreferencesStore *store = &request.preferences;
    zotero::ZoteroLibraryState *state = &library;
    QObject::connect(page, &ItemsTable::folderColorPickerRequested, page, [page, sidebar, store, state](QPoint at) {
        // With nothing selected there is no folder to colour, and the dereference below needs a
        // value.
        if (!state->selectedKey())
            return;
        // A plain QString in the capture: g++ 12 with the sanitizers takes a
        // captured optional for one that may be used uninitialised.
        const QString key = *state->selectedKey();
        const QColor current = sidebar->folderColorOf(key);
        FolderColorMenu *menu = FolderColorMenu::open(page, at, current.rgba());
        // The key was copied when the menu opened, so a selection that changes meanwhile does not
        // send the colour to another folder.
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
