// SPDX-License-Identifier: MIT
#pragma once

#include "export_options.h"

#include <ai/custom_column.h>
#include <storage/item_row.h>

#include <QString>

#include <vector>

namespace folvia::exporting {

// Everything one export of the items table needs, as plain copies, so it can
// be built and written away from the interface thread while the page goes on
// changing its own rows and columns. Copying the columns is cheap: their cell
// texts are shared until someone changes them.
struct ExportRequest {
    // The collection's name, or "My Library" when none is selected.
    QString title;
    // The page's custom columns in table order.
    std::vector<ai::CustomColumn> columns;
    // The page's rows in table order (the search does not filter an export).
    std::vector<storage::ItemRow> items;
    ExportOptions options;

    // The library in view: the personal one, or a group with its id.
    bool isGroup = false;
    QString groupId;
    // The Zotero account's user id and stored user name (empty when none).
    QString userId;
    QString userName;
    // The web library's base address, ending with "/".
    QString webLibraryAddress;
};

} // namespace folvia::exporting
