// SPDX-License-Identifier: MIT
#pragma once

#include <ui/main/main_window_routes.h>

namespace folvia::ui {

class ItemsTable;

// The items page of the main window with its authoring screens, wired to the
// sidebar (collapse, folder colours), the item views, the column store, the
// cells being filled and the AI-column runs.
ItemsTable *createItemsTable(const ItemsPageRequest &request);

} // namespace folvia::ui
