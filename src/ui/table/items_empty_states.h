// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace folvia::storage {
class NotificationManager;
}

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

// What the items page shows in place of the table: "No items found" when
// the collection shows no rows, and "This group is not synced yet." with
// its "Sync now" button for a group library never synced.
class NoItemsView : public QWidget {
public:
    explicit NoItemsView(QWidget *parent = nullptr);
};

// "Sync now" starts a full indexing run of the group in view (its stored
// group id, or the selected collection's key) without waiting for it; a
// failure is reported as "Failed to sync group: " and the error.
class GroupNotSyncedView : public QWidget {
public:
    GroupNotSyncedView(zotero::ZoteroLibraryState &library, storage::NotificationManager &notifications,
                       QWidget *parent = nullptr);

private:
    void syncGroupNow();

    zotero::ZoteroLibraryState *m_library;
    storage::NotificationManager *m_notifications;
};

} // namespace folvia::ui
