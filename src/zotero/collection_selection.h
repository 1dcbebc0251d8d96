// SPDX-License-Identifier: MIT
#pragma once

#include <storage/library_key.h>

#include <QString>

#include <optional>

namespace folvia::zotero {

// What the sidebar selected, as one value: the collection key (or, for a
// whole group library, its all-digit id) and the library it belongs to.
struct CollectionSelection {
    QString collectionKey;
    // The group id passed with the selection, kept as passed; none for the
    // personal library or when the key itself names the group.
    std::optional<QString> groupId;
    bool isGroup = false;

    // The group library in view: none for the personal library; for a group
    // the group id, or the key when no group id was passed.
    std::optional<QString> libraryGroupId() const
    {
        if (!isGroup)
            return std::nullopt;
        return groupId ? groupId : std::optional<QString>(collectionKey);
    }

    // A group selection without a group id names a group library only by an
    // all-digit key; any other key names no library and lists no rows.
    bool namesALibrary() const { return !isGroup || groupId || storage::isGroupLibraryKey(collectionKey); }

    bool operator==(const CollectionSelection &) const = default;
};

} // namespace folvia::zotero
