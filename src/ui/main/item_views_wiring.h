// SPDX-License-Identifier: MIT
#pragma once

#include <QUrl>

#include <functional>

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

struct ItemsPageHooks;
class ItemsTable;

// Gives the items page its item views (a Sources icon opens the item's
// dialog) and the index markers of its titles, checked against the library.
// The hooks are filled before the page exists; attach once it does.
class ItemViewsWiring {
public:
    ItemViewsWiring(zotero::ZoteroLibraryState &library, std::function<bool(const QUrl &)> openUrl);
    void fillHooks(ItemsPageHooks &hooks);
    void attach(ItemsTable *page);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace folvia::ui
