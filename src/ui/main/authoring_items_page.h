// SPDX-License-Identifier: MIT
#pragma once

#include <ui/authoring/authoring_services.h>
#include <ui/table/items_table.h>

#include <functional>
#include <memory>

namespace folvia::ui {

struct AppContext;
class ItemsPageAuthoring;

// The authoring services of the root context.
AuthoringServices authoringServices(AppContext &context);

// The items page with the authoring screens connected to its signals: the
// column editor, the AI-column panel, the prompt palette and the floating
// editor of a cell. The screens belong to the page; `screens`, when given,
// receives them.
ItemsTable *createAuthoringItemsTable(ItemsTableServices services, AuthoringServices authoring,
                                      std::unique_ptr<ItemsPageSurroundings> surroundings,
                                      std::function<void(int tab)> openSettingsDialog, QWidget *parent = nullptr,
                                      ItemsPageAuthoring **screens = nullptr);

} // namespace folvia::ui
