// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/zotero_api_client.h>

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace folvia::ui {

// The key under which the expanded keys hold the open state of My Library.
inline constexpr auto kLibraryRootKey = "root";

enum class SidebarRowKind {
    LibraryHeader,   // "My Library": only its arrow reacts
    Collection,      // a personal collection
    GroupHeader,     // "Group Libraries": its arrow opens the group section
    Group,           // a group library
    GroupCollection, // a collection inside a group library
};

// One line of the sidebar's tree as it is drawn.
struct SidebarRow {
    SidebarRowKind kind = SidebarRowKind::Collection;
    QString key; // collection key, group id; "root" for My Library, "" for the group header
    QString name;
    int level = 0;
    bool hasChildren = false;
    bool isOpen = false;            // the arrow's open form
    std::optional<QString> groupId; // the group of a collection inside a group

    bool isHeader() const { return kind == SidebarRowKind::LibraryHeader || kind == SidebarRowKind::GroupHeader; }
    bool isGroupLibrary() const { return kind == SidebarRowKind::Group || kind == SidebarRowKind::GroupCollection; }
    bool operator==(const SidebarRow &) const = default;
};

// The rows the sidebar shows, top to bottom. A collection is shown while
// each of its ancestors is open; an ancestor that is not in its list counts
// as the top of the tree. A parent chain that loops hides the entry. The
// collections of a group follow its row while the group is open and follow
// the same rule inside the group's own list.
std::vector<SidebarRow> buildVisibleRows(const std::vector<zotero::CollectionEntry> &collections,
                                         const std::vector<zotero::GroupEntry> &groups,
                                         const QSet<QString> &expandedKeys, bool groupSectionOpen);

} // namespace folvia::ui
