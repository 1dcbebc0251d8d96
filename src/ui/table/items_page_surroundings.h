// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/index_badge.h>

#include <QColor>
#include <QString>

namespace folvia::ui {

// What the items page asks of the screens around it. Every answer has a
// default here, which a page shown without them keeps.
class ItemsPageSurroundings {
public:
    virtual ~ItemsPageSurroundings() = default;

    // The sidebar is open; when it is not, the page shows a button that
    // brings it back and moves its toolbar aside.
    virtual bool isSidebarExpanded() const { return true; }
    // The colour of a collection's folder.
    virtual QColor folderColorOf(const QString &collectionKey) const;
    // The index marker in front of a row's title; a blank space without it.
    virtual IndexBadge indexBadgeOf(const QString &itemKey, bool hasSources) const;
};

} // namespace folvia::ui
