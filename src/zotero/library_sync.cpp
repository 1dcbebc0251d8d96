// SPDX-License-Identifier: MIT
#include <zotero/library_sync.h>
#include <zotero/repair_utf8.h>
#include <zotero/zotero_ids.h>
#include <zotero/zotero_json.h>
#include <zotero/zotero_library_state.h>
#include <zotero/zotero_request_gate.h>

#include <storage/index_database.h>
#include <storage/item_row.h>
#include <storage/notification_manager.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QPointer>

#include <chrono>

namespace folvia::zotero {

using Json = nlohmann::ordered_json;
using platform::HttpResponse;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype kSliceSize = 5;
constexpr auto kSlicePause = 500ms;
// Enough of a failed answer to tell what went wrong, never a whole page.
constexpr qsizetype kLoggedBodyBytes = 500;

// The group id the index rows and vectors carry; never a null text, which
// the writers would store as NULL.
QString rowGroupIdOf(const std::optional<QString> &groupId)
{
    return groupId ? *groupId : QString(QLatin1String(""));
}

QString libraryName(const std::optional<QString> &groupId)
{
    return groupId ? *groupId : QStringLiteral("personal library");
}

QString contentTypeText(const char *name)
{
    return QString::fromLatin1(name);
}

// The top-level item the index files the item under; none when the item or
// a parent it names has no row.
QCoro::Task<std::optional<QString>> storedTopParent(storage::IndexDatabase *db, QString itemKey)
{
    try {
        auto resolving = db->getTopParentKey(itemKey);
        QString topKey = co_await std::move(resolving);
        co_return std::optional<QString>(std::move(topKey));
    } catch (...) {
        platform::debugLog(QStringLiteral("No top parent for item ") + itemKey + QStringLiteral(": "),
                           std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace

LibrarySync::LibrarySync(ZoteroLibraryState &state) : m_state(&state)
{
}

bool LibrarySync::noteRateLimited(const HttpResponse &response)
{
    const bool limited = isRateLimited(response.status);
    m_rateLimited = m_rateLimited || limited;
    return limited;
}

void LibrarySync::workEnded()
{
    if (--m_work > 0)
        return;
    auto waiters = std::move(m_idleWaiters);
    m_idleWaiters.clear();
    for (auto &waiter : waiters)
        waiter.complete();
}

QCoro::Task<> LibrarySync::whenIdle()
{
    if (m_work == 0)
        co_return;
    platform::Completer<> idle;
    m_idleWaiters.push_back(idle);
    auto waiting = idle.wait();
    co_await std::move(waiting);
}

QCoro::Task<> LibrarySync::syncModifiedItems(SyncRequest request)
{
    if (m_state->isStopped())
        co_return;
    workStarted();
    // Only the user waits for an answer; the program's own syncs try again
    // at the next start.
    auto tellWhenBusy = [this, request] {
        if (request == SyncRequest::byUser && m_rateLimited && !m_state->isStopped())
            m_state->notificationManager().show(QString::fromLatin1(kZoteroBusyText),
                                                storage::NotificationType::warning);
    };
    // One sync at a time: two at once could store an older fetch of an item
    // after a newer one, behind a library version that has moved past both.
    while (isSyncRunning()) {
        const std::optional<QString> runningFor = m_groupId;
        const platform::Completer<> running = *m_completer;
        auto waiting = running.wait();
        co_await std::move(waiting);
        if (m_state->currentGroupId() == runningFor) {
            tellWhenBusy();
            workEnded();
            co_return;
        }
    }

    // The library is taken once: the user may select another one while the
    // sync runs, and every request, row and the version must stay with this one.
    const std::optional<QString> groupId = m_state->currentGroupId();
    platform::Completer<> mine;
    m_completer = mine;
    m_groupId = groupId;
    m_rateLimited = false;
    try {
        auto syncing = syncLibrary(groupId);
        co_await std::move(syncing);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error during sync: "), std::current_exception());
    }
    tellWhenBusy();
    mine.complete();
    workEnded();
}

QCoro::Task<> LibrarySync::syncLibrary(std::optional<QString> groupId)
{
    const LibraryRef library{groupId};
    const QString name = libraryName(groupId);

    auto reading = m_state->readLibraryVersion(groupId);
    const std::optional<QString> stored = co_await std::move(reading);
    const QString since = stored.value_or(QStringLiteral("0"));

    auto probing = m_state->api().fetchChangeProbe(library, since);
    const HttpResponse probe = co_await std::move(probing);
    if (noteRateLimited(probe)) {
        platform::debugLog(QStringLiteral("Zotero is busy (") + QString::number(probe.status) +
                           QStringLiteral("), no sync for ") + name);
        co_return;
    }
    if (probe.status == 304) {
        platform::debugLog(QStringLiteral("No changes detected since version ") + platform::loggedValue(since) +
                           QStringLiteral(" for ") + name);
        co_return;
    }
    const std::optional<QString> newVersion = headerText(probe, "last-modified-version");
    if (!newVersion) {
        platform::debugLog(QStringLiteral("Error: No version header in response"));
        co_return;
    }

    auto listing = m_state->api().fetchVersionsSince(library, since);
    const HttpResponse listed = co_await std::move(listing);
    noteRateLimited(listed);
    if (listed.status != 200) {
        platform::debugLog(QStringLiteral("Error fetching modified items: ") + QString::number(listed.status));
        co_return;
    }
    const QStringList keys = readVersionKeys(listed);
    platform::debugLog(QStringLiteral("Modified items since version ") + platform::loggedValue(since) +
                       QStringLiteral(" for ") + name + QStringLiteral(":"));

    // The version may only move past what is stored: one item or deletion
    // that was not handled keeps the old version, so the next sync lists
    // the same changes again.
    bool complete = true;
    for (qsizetype from = 0; from < keys.size(); from += kSliceSize) {
        std::vector<QCoro::Task<bool>> refreshes;
        for (qsizetype i = from; i < std::min(keys.size(), from + kSliceSize); ++i)
            refreshes.push_back(fetchAndStoreItem(keys[i], groupId));
        for (auto &refresh : refreshes) {
            const bool refreshed = co_await std::move(refresh);
            complete = complete && refreshed;
        }
        auto pausing = m_state->sleeper().sleepFor(kSlicePause);
        co_await std::move(pausing);
    }

    auto deleting = fetchDeletedItems(since, groupId);
    const std::optional<QStringList> deleted = co_await std::move(deleting);
    complete = complete && deleted.has_value();

    if (complete) {
        auto saving = m_state->saveLibraryVersion(*newVersion, groupId);
        co_await std::move(saving);
    } else {
        platform::debugLog(QStringLiteral("Sync incomplete, keeping version ") + platform::loggedValue(since) +
                           QStringLiteral(" for ") + name);
    }
    if (m_state->selectedKey())
        m_state->scheduleRefreshSelection();
}

QCoro::Task<std::optional<QStringList>> LibrarySync::fetchDeletedItems(QString version, std::optional<QString> groupId)
{
    try {
        auto requesting = m_state->api().fetchDeleted(LibraryRef{groupId}, version);
        const HttpResponse response = co_await std::move(requesting);
        noteRateLimited(response);
        if (response.status != 200) {
            platform::debugLog(QStringLiteral("Error fetching deleted items: ") +
                               QString::fromUtf8(response.body.left(kLoggedBodyBytes)));
            co_return std::nullopt;
        }
        const QStringList keys = readDeletedKeys(response);

        const QString rowGroupId = rowGroupIdOf(groupId);
        QStringList removed;
        for (const QString &key : keys) {
            if (!isValidZoteroKey(key)) {
                platform::debugLog(QStringLiteral("Skipping deleted item with an invalid key: ") +
                                   platform::loggedValue(key));
                continue;
            }
            platform::debugLog(QStringLiteral("Deleted item: ") + key + QStringLiteral(" from ") +
                               libraryName(groupId));
            try {
                auto removing = removeItem(key, rowGroupId, true);
                co_await std::move(removing);
            } catch (...) {
                platform::debugLog(QStringLiteral("Error deleting item and vectors: "), std::current_exception());
                throw;
            }
            removed.append(key);
        }
        co_return removed;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in fetchDeletedItems: "), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> LibrarySync::removeItem(QString itemKey, QString groupId, bool withChildren)
{
    auto reading = m_state->indexDatabase().getStoredItem(itemKey);
    const std::optional<storage::IndexDatabase::StoredItem> stored = co_await std::move(reading);
    if (stored && stored->groupId != groupId) {
        platform::debugLog(QStringLiteral("Not removing item ") + itemKey +
                           QStringLiteral(": it is stored for another library"));
        co_return;
    }
    // An item deleted for good takes its children with it; the deepest go
    // first, so each one's parents are still there to file its vectors by.
    QStringList keys;
    if (withChildren && stored) {
        auto listing = m_state->indexDatabase().getDescendantKeys(itemKey, groupId);
        keys = co_await std::move(listing);
    }
    keys.append(itemKey);
    for (const QString &key : keys) {
        auto deleting = m_state->aiEngine().deleteItemVectors(key, groupId);
        co_await std::move(deleting);
    }
    // The vector side removes the rows it knows of; whatever is left goes
    // here, so the mirror is right whatever the engine did.
    auto removing = m_state->indexDatabase().deleteItems(keys);
    co_await std::move(removing);
}

QCoro::Task<bool> LibrarySync::fetchAndStoreItem(QString itemKey, std::optional<QString> groupId)
{
    if (!isValidZoteroKey(itemKey)) {
        platform::debugLog(QStringLiteral("Skipping item with an invalid key: ") + platform::loggedValue(itemKey));
        co_return true;
    }
    try {
        auto refreshing = refreshItem(itemKey, groupId);
        const bool refreshed = co_await std::move(refreshing);
        co_return refreshed;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error processing item ") + itemKey + QStringLiteral(": "),
                           std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> LibrarySync::refreshItem(QString itemKey, std::optional<QString> groupId)
{
    const QString rowGroupId = rowGroupIdOf(groupId);
    auto fetching = m_state->api().fetchItem(LibraryRef{groupId}, itemKey);
    const HttpResponse response = co_await std::move(fetching);
    noteRateLimited(response);
    // An item the service no longer has was deleted for good; the deleted
    // items of the same sync remove it.
    if (response.status == 404)
        co_return true;
    if (response.status != 200)
        co_return false;
    const Json body = parseUtf8Json(response);
    const Json &data = itemDataOf(body);

    if (isOne(data, "deleted")) {
        try {
            auto removing = removeItem(itemKey, rowGroupId, false);
            co_await std::move(removing);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error deleting item and vectors: "), std::current_exception());
            throw;
        }
        co_return true;
    }

    auto readingStored = m_state->indexDatabase().getStoredItem(itemKey);
    const std::optional<storage::IndexDatabase::StoredItem> stored = co_await std::move(readingStored);
    const qint64 version = intOr(data, "version", 0);
    if (stored && stored->groupId == rowGroupId && version < stored->lastModifiedVersion) {
        platform::debugLog(QStringLiteral("Keeping the newer stored version of item ") + itemKey);
        co_return true;
    }

    const std::optional<QString> oldAbstract = stored ? stored->abstract : std::nullopt;
    // A child moved to another parent leaves stale vectors under the old one.
    std::optional<QString> oldTopKey;
    if (stored) {
        auto resolving = storedTopParent(&m_state->indexDatabase(), itemKey);
        oldTopKey = co_await std::move(resolving);
    }

    // A refresh waits for a PDF's new full text, so the text embedded again
    // below is the new one.
    auto storing = m_state->storeZoteroItem(data, itemKey, rowGroupId, StoreKind::Refresh);
    co_await std::move(storing);

    auto resolvingTop = storedTopParent(&m_state->indexDatabase(), itemKey);
    const std::optional<QString> newTopKey = co_await std::move(resolvingTop);
    const QString topKey = newTopKey.value_or(itemKey);

    const QString itemType = textOr(data, "itemType");
    const bool isNote = itemType == QLatin1String("note");
    const Json *note = optMember(data, "note");
    const bool hasNoteText =
        note && !(note->is_string() ? note->get_ref<const std::string &>().empty() : textForm(*note).isEmpty());
    std::optional<QString> stale;
    if (isNote && hasNoteText) {
        platform::debugLog(QStringLiteral("!!! item type note"));
        stale = contentTypeText(content::kNotes);
    } else if (itemType == QLatin1String("annotation")) {
        platform::debugLog(QStringLiteral("!!! item type annotation"));
        stale = contentTypeText(content::kAnnotations);
    } else if (textOr(data, "contentType") == QLatin1String(storage::kPdfContentType)) {
        platform::debugLog(QStringLiteral("!!! item type pdf"));
        stale = contentTypeText(content::kPdfContent);
    } else if (isNote) {
        // A note emptied in Zotero must not keep feeding its old text to the AI.
        auto removing = m_state->indexDatabase().deleteNoteRow(itemKey);
        co_await std::move(removing);
        stale = contentTypeText(content::kNotes);
    } else if (oldAbstract) {
        const Json *abstract = optMember(data, "abstractNote");
        const QString newAbstract = abstract ? repairUtf8Text(*abstract) : QString();
        if (*oldAbstract != newAbstract)
            stale = contentTypeText(content::kAbstract);
    }

    const bool movedParent = oldTopKey && *oldTopKey != topKey;
    // The stale vectors go before the item is embedded again, or the
    // embedding would find them still there and keep them.
    if (stale) {
        auto dropping = dropStaleVectors(topKey, *stale, rowGroupId);
        co_await std::move(dropping);
        if (movedParent) {
            auto droppingOld = dropStaleVectors(*oldTopKey, *stale, rowGroupId);
            co_await std::move(droppingOld);
        }
    }
    platform::spawn(m_state->aiEngine().processItemVectors(*m_state, topKey), m_state,
                    QStringLiteral("Error processing item vectors: "));
    if (stale && movedParent)
        platform::spawn(m_state->aiEngine().processItemVectors(*m_state, *oldTopKey), m_state,
                        QStringLiteral("Error processing item vectors: "));
    co_return true;
}

QCoro::Task<> LibrarySync::dropStaleVectors(QString topKey, QString contentType, QString groupId)
{
    // The item itself is stored; vectors that could not be dropped are only
    // a stale search result until the item changes again.
    try {
        auto deleting = m_state->aiEngine().deleteVectorsByKeyPrefix(topKey, contentType, groupId);
        co_await std::move(deleting);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error deleting ") + contentType + QStringLiteral(" vectors of ") + topKey +
                               QStringLiteral(": "),
                           std::current_exception());
    }
}

} // namespace folvia::zotero
