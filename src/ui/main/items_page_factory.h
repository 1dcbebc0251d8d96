// SPDX-License-Identifier: MIT
#pragma once

#include <ui/main/main_window_routes.h>

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

class ItemsTable;

// The items page of the main window, wired to the sidebar (collapse, folder
// colours) and, when the request has the root context, to the column store,
// the cells being filled, the AI-column runs and the authoring screens.
ItemsTable *createItemsTable(const ItemsPageRequest &request, storage::PreferencesStore &preferences);

} // namespace folvia::ui
