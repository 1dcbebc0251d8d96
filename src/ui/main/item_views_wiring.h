// SPDX-License-Identifier: MIT
#pragma once

#include <QUrl>

#include <functional>
#include <memory>

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

class ItemsPageSurroundings;
class ItemsTable;
class SidebarState;

// Gives the items page its item views (a Sources icon opens the item's
// dialog) and the index markers of its titles, checked against the library.
// The page's surroundings are made before the page exists; attach once it
// does.
class ItemViewsWiring {
public:
    ItemViewsWiring(zotero::ZoteroLibraryState &library, std::function<bool(const QUrl &)> openUrl);
    // What the page asks of the window: the sidebar's state and folder
    // colours (the defaults without a sidebar) and the index markers.
    std::unique_ptr<ItemsPageSurroundings> surroundings(const SidebarState *sidebar) const;
    void attach(ItemsTable *page);

private:
    struct Shared;
    class PageSurroundings;
    std::shared_ptr<Shared> m_shared;
};

} // namespace folvia::ui
