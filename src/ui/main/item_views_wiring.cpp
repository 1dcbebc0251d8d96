// SPDX-License-Identifier: MIT
#include <ui/main/item_views_wiring.h>

#include <ui/item_views/index_status_cache.h>
#include <ui/item_views/item_view_dialog.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>
#include <ui/table/items_table_state.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>

#include <QDesktopServices>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include <memory>

namespace folvia::ui {

namespace {

// Rows kept beyond each edge of the screen, so a short scroll back finds
// its answers still there.
constexpr int kMarginPixels = 500;

// Lists the rows on screen plus a margin on both sides, in the order the view shows them, each
// with its item key and whether it has sources. The result is empty when the proxy has no rows or
// there is no main view.
QList<IndexStatusCache::Row> visibleRowsOf(const ItemsTable &page)
{
    QList<IndexStatusCache::Row> rows;
    const QTableView *view = page.mainView();
    const ItemsTableModel &model = page.model();
    const ItemsProxyModel &proxy = page.proxy();
    const int count = proxy.rowCount();
    if (count == 0 || !view)
        return rows;
    const int height = view->viewport()->height();
    // rowAt gives -1 where no row lies. At the top that falls back to the first row; at the bottom
    // it means the rows end above the viewport's edge, so the last row is taken.
    int first = view->rowAt(0);
    int last = view->rowAt(std::max(0, height - 1));
    if (first < 0)
        first = 0;
    if (last < 0)
        last = count - 1;
    // The lower bound of 1 keeps the division below from dividing by zero. With rows 40 high the
    // margin is 500 / 40 + 1 = 13, so rows 20 to 45 of 50 widen to 7 to 49 after clamping.
    const int rowHeight = std::max(1, view->verticalHeader()->defaultSectionSize());
    const int margin = kMarginPixels / rowHeight + 1;
    first = std::max(0, first - margin);
    last = std::min(count - 1, last + margin);
    rows.reserve(last - first + 1);
    for (int r = first; r <= last; ++r) {
        // The view counts rows in proxy order, but the model's rowAt needs the source row, so each
        // index is mapped back first.
        const QModelIndex source = proxy.mapToSource(proxy.index(r, 0));
        if (!source.isValid())
            continue;
        const storage::ItemRow &item = model.rowAt(source.row());
        rows.append({item.itemKey, ItemCellDelegate::hasSources(item)});
    }
    return rows;
}

} // namespace

// Held jointly by the wiring, the surroundings it hands out and the page's click handler, so it
// survives the wiring object itself. The page and cache pointers turn null when their objects are
// destroyed; the library is a plain pointer and has to outlive all users.
struct ItemViewsWiring::Shared {
    zotero::ZoteroLibraryState *library;
    std::function<bool(const QUrl &)> openUrl;
    QPointer<ItemsTable> page;
    QPointer<IndexStatusCache> cache;
};

ItemViewsWiring::ItemViewsWiring(zotero::ZoteroLibraryState &library, std::function<bool(const QUrl &)> openUrl)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->library = &library;
    m_shared->openUrl = openUrl ? std::move(openUrl) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// Looks the cache up in the shared state on every call instead of storing it. The page takes its
// surroundings at construction, while the cache can only be made once the page exists; until
// attach has run, the badge is a default one.
class ItemViewsWiring::PageSurroundings : public ItemsPageSurroundings {
public:
    PageSurroundings(std::shared_ptr<Shared> shared, const SidebarState *sidebar)
        : m_shared(std::move(shared)), m_sidebar(sidebar)
    {
    }

    // Without a sidebar the page is told that it is expanded.
    bool isSidebarExpanded() const override { return !m_sidebar || m_sidebar->sidebarExpanded(); }

    QColor folderColorOf(const QString &collectionKey) const override
    {
        return m_sidebar ? m_sidebar->folderColorOf(collectionKey)
                         : ItemsPageSurroundings::folderColorOf(collectionKey);
    }

    IndexBadge indexBadgeOf(const QString &itemKey, bool hasSources) const override
    {
        return m_shared->cache ? m_shared->cache->badgeOf(itemKey, hasSources) : IndexBadge{};
    }

private:
    std::shared_ptr<Shared> m_shared;
    const SidebarState *m_sidebar;
};

std::unique_ptr<ItemsPageSurroundings> ItemViewsWiring::surroundings(const SidebarState *sidebar) const
{
    return std::make_unique<PageSurroundings>(m_shared, sidebar);
}

// Runs after the page is built and fills the cache slot that the surroundings read. There is one
// slot, so attaching a second page points the surroundings of both at the newer cache.
void ItemViewsWiring::attach(ItemsTable *page)
{
    std::shared_ptr<Shared> shared = m_shared;
    shared->page = page;
    zotero::ZoteroLibraryState *library = shared->library;
    IndexStatusCache::Hooks hooks;
    hooks.isItemIndexed = [library](QString itemKey) { return library->isItemIndexed(std::move(itemKey)); };
    hooks.areItemsIndexed = [library](QStringList itemKeys) { return library->areItemsIndexed(std::move(itemKeys)); };
    QPointer<ItemsTable> guard(page);
    hooks.visibleRows = [guard] { return guard ? visibleRowsOf(*guard) : QList<IndexStatusCache::Row>(); };
    hooks.isBeingIndexed = [library](const QString &itemKey) { return library->isItemInVectorWork(itemKey); };
    // The services are put together anew for each request, and the group is passed as a function,
    // so it is read from the library when asked for.
    QObject::connect(page, &ItemsTable::itemViewRequested, page,
                     [shared, page](const QString &itemKey, zotero::AnnotationType kind) {
                         zotero::ZoteroLibraryState *state = shared->library;
                         ItemViewServices services{state->indexDatabase(), [state] { return state->currentGroupId(); },
                                                   shared->openUrl};
                         platform::spawn(showItemViewDialog(page, services, itemKey, kind), page,
                                         QStringLiteral("Error opening item view: "));
                     });
    // The hooks are moved away here, so they have to be complete by this point.
    auto *cache = new IndexStatusCache(std::move(hooks), page);
    cache->setObjectName(QStringLiteral("indexStatusCache"));
    shared->cache = cache;
    // A library change goes to the cache first; the views are repainted only when the cache
    // reports changed badges.
    QObject::connect(library, &zotero::ZoteroLibraryState::changed, cache, &IndexStatusCache::libraryChanged);
    QObject::connect(cache, &IndexStatusCache::badgesChanged, page, [guard] {
        if (!guard)
            return;
        // The rows are painted on the viewports, so those are updated, for the main and the frozen
        // view alike.
        guard->mainView()->viewport()->update();
        guard->frozenView()->viewport()->update();
    });
}

} // namespace folvia::ui
