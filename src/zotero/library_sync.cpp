// SPDX-License-Identifier: MIT
// The incremental sync of the library in view and the refresh of single items.
#include <zotero/zotero_library_state.h>

#include <platform/debug_log.h>

namespace folvia::zotero {

QCoro::Task<> ZoteroLibraryState::syncModifiedItems()
{
    platform::debugLog(QStringLiteral("Incremental sync is not available yet"));
    co_return;
}

QCoro::Task<std::optional<QStringList>> ZoteroLibraryState::fetchDeletedItems(QString version,
                                                                              std::optional<QString> groupId)
{
    Q_UNUSED(groupId);
    platform::debugLog(QStringLiteral("Deleted items are not fetched yet, since version ") + version);
    co_return std::nullopt;
}

QCoro::Task<bool> ZoteroLibraryState::fetchAndStoreItem(QString itemKey, std::optional<QString> groupId)
{
    Q_UNUSED(groupId);
    platform::debugLog(QStringLiteral("Item refresh is not available yet: ") + itemKey);
    co_return false;
}

void ZoteroLibraryState::refreshSelection()
{
    platform::debugLog(QStringLiteral("Selection refresh is not available yet"));
}

} // namespace folvia::zotero
