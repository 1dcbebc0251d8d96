// SPDX-License-Identifier: MIT
#pragma once

#include <ui/authoring/items_page_link.h>
#include <ui/table/items_table.h>

#include <functional>

namespace folvia::ui {

struct AppContext;
class ItemsPageAuthoring;

// The authoring services of the root context.
AuthoringServices authoringServices(AppContext &context);

// The items page with the authoring screens behind its hooks: the column
// editor, the AI-column panel and the prompt palette of a cell. The hooks
// given keep their other members.
ItemsTable *createAuthoringItemsTable(ItemsTableServices services, AuthoringServices authoring, ItemsPageHooks hooks,
                                      std::function<void(int tab)> openSettingsDialog, QWidget *parent = nullptr);

// The authoring screens of a page made by createAuthoringItemsTable.
ItemsPageAuthoring *authoringOf(const ItemsTable *page);

} // namespace folvia::ui
