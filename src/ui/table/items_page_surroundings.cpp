// SPDX-License-Identifier: MIT
#include <ui/table/items_page_surroundings.h>

#include <ui/table/table_style.h>

namespace folvia::ui {

// The key is ignored: unless a subclass overrides this, folders of all collections get the same
// system blue.
QColor ItemsPageSurroundings::folderColorOf(const QString &) const
{
    return QColor::fromRgba(table_style::kSystemBlue);
}

IndexBadge ItemsPageSurroundings::indexBadgeOf(const QString &, bool) const
{
    return {};
}

} // namespace folvia::ui
