// SPDX-License-Identifier: MIT
#include <zotero/zotero_library_state.h>

#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <algorithm>

namespace folvia::zotero {

using storage::NotificationType;
namespace prefs = storage::prefs;

// Takes a stored API key and user id through to a loaded library: the credentials are read and
// validated, collections and then groups are fetched, and either an incremental sync or a full
// indexing run is spawned. Other calls can interleave while a load waits for the server, so a load
// compares its generation number with the current one before it publishes results. Indexing runs,
// syncs and full-text fetches are delegated to owned helpers, while item rows, library versions
// and sync marks are written here. Changes are announced through one notifier, which compares the
// state with its last announcement to choose the signals.
ZoteroLibraryState::ZoteroLibraryState(ZoteroApiClient &api, storage::IndexDatabase &indexDatabase,
                                       storage::PreferencesStore &preferences,
                                       storage::NotificationManager &notifications, AiEngineHooks &aiEngine,
                                       platform::Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_notificationManager(&notifications), m_items(std::make_shared<storage::ItemRowList>()),
      m_aiEngine(&aiEngine), m_indexDatabase(&indexDatabase), m_api(&api), m_preferences(&preferences),
      m_sleeper(&sleeper), m_fullTexts(api, indexDatabase, this), m_fullIndexing(*this), m_sync(*this)
{
    // A full run only queues its PDF texts, so rows may already be on screen when a text arrives;
    // this callback is how their PDF status catches up.
    m_fullTexts.setOnStored(
        [this](QStringList attachmentKeys) { return refreshPdfStatuses(std::move(attachmentKeys)); });
}

ZoteroLibraryState::~ZoteroLibraryState() = default;

QCoro::Task<std::optional<qint64>> ZoteroLibraryState::indexFullLibrary(bool isGroup, QString groupId)
{
    auto indexing = m_fullIndexing.indexFullLibrary(isGroup, groupId);
    const std::optional<qint64> stored = co_await std::move(indexing);
    co_return stored;
}

QCoro::Task<> ZoteroLibraryState::syncModifiedItems(SyncRequest request)
{
    auto syncing = m_sync.syncModifiedItems(request);
    co_await std::move(syncing);
}

QCoro::Task<std::optional<QStringList>> ZoteroLibraryState::fetchDeletedItems(QString version,
                                                                              std::optional<QString> groupId)
{
    auto fetching = m_sync.fetchDeletedItems(version, groupId);
    std::optional<QStringList> removed = co_await std::move(fetching);
    co_return removed;
}

QCoro::Task<bool> ZoteroLibraryState::fetchAndStoreItem(QString itemKey, std::optional<QString> groupId)
{
    auto fetching = m_sync.fetchAndStoreItem(itemKey, groupId);
    const bool stored = co_await std::move(fetching);
    co_return stored;
}

QCoro::Task<> ZoteroLibraryState::whenSyncIdle()
{
    auto waiting = m_sync.whenIdle();
    co_await std::move(waiting);
}

bool ZoteroLibraryState::isProcessingVectors() const
{
    return m_aiEngine->isProcessingVectors();
}

bool ZoteroLibraryState::isItemInVectorWork(const QString &itemKey) const
{
    return m_aiEngine->isItemInVectorWork(itemKey);
}

void ZoteroLibraryState::start()
{
    platform::spawn(startUp(), this, QStringLiteral("Error loading credentials: "));
}

void ZoteroLibraryState::stop()
{
    // The flag is raised before the tasks are cancelled, so a task that resumes during the
    // cancellation already sees it and starts no further load, sync or indexing run.
    m_stopped = true;
    m_fullTexts.stop();
    platform::cancelSpawnedTasks(this);
}

QCoro::Task<> ZoteroLibraryState::startUp()
{
    auto loading = loadCredentials();
    co_await std::move(loading);
    // Checked here as well as in loadLibrary, because loadLibrary shows an error for missing
    // credentials; a start with nothing configured stays silent this way.
    if (m_apiKey && !m_apiKey->isEmpty() && !m_userId.isEmpty() && !m_stopped)
        platform::spawn(loadLibrary(), this, QStringLiteral("Error loading library: "));
}

// The group flag decides first: a group id passed with a selection that is not a group still gives
// none, meaning the personal library. With the flag set, key "12345" and no group id give "12345",
// while group id "678" beside the same key gives "678".
std::optional<QString> ZoteroLibraryState::currentGroupId() const
{
    if (!m_selectedIsGroup)
        return std::nullopt;
    if (m_selectedGroupId)
        return m_selectedGroupId;
    return m_selectedKey;
}

std::optional<CollectionSelection> ZoteroLibraryState::selection() const
{
    if (!m_selectedKey)
        return std::nullopt;
    return CollectionSelection{*m_selectedKey, m_selectedGroupId, m_selectedIsGroup};
}

void ZoteroLibraryState::notifyChanged()
{
    // The weak pointer does not keep a replaced list alive, and once that list is gone lock()
    // gives null, which also differs from the current list. Only the identity of the object is
    // compared, so rows edited or cleared in place do not count as replaced.
    const bool itemsReplaced = m_announcedItems.lock() != m_items;
    // Both announced values are updated before the first signal goes out, so a slot that calls
    // notifyChanged again compares with the new state and does not announce the same change twice.
    m_announcedItems = m_items;
    std::optional<CollectionSelection> current = selection();
    const bool selectionMoved = current != m_announcedSelection;
    m_announcedSelection = std::move(current);
    if (itemsReplaced)
        Q_EMIT itemsChanged();
    if (selectionMoved)
        Q_EMIT selectionChanged();
    if (!itemsReplaced && !selectionMoved)
        Q_EMIT statusChanged();
    Q_EMIT changed();
}

QCoro::Task<> ZoteroLibraryState::loadCredentials()
{
    // Both reads are asked for at once.
    auto readingKey = m_preferences->getString(prefs::kApi.key());
    auto readingUser = m_preferences->getString(prefs::kUserId.key());
    m_apiKey = co_await std::move(readingKey);
    const std::optional<QString> user = co_await std::move(readingUser);
    m_userId = user.value_or(QString(QLatin1String("")));
    // The client receives the pair only after both reads have finished, and receives it even when
    // values are absent; startUp and loadLibrary judge afterwards whether it is complete.
    m_api->setCredentials(m_apiKey, m_userId);
}

// Only a load that gets through validation, both fetches and the sync-mark check sets
// m_isInitialized. After missing or rejected credentials, or an exception, it stays false, so a
// later call tries again.
QCoro::Task<> ZoteroLibraryState::loadLibrary()
{
    if (m_isInitialized || m_stopped)
        co_return;
    if (m_isInitializing) {
        // Callers go on with the loaded library, so they wait for the load
        // that is running instead of returning before it has finished.
        if (m_loadCompleter) {
            auto waiting = m_loadCompleter->wait();
            co_await std::move(waiting);
        }
        co_return;
    }
    m_isInitializing = true;
    m_isSyncing = true;
    platform::Completer<> loaded;
    // The member and the local share one completion. A newer load may replace the member, but this
    // load still completes its own local and so releases the callers that waited for it.
    m_loadCompleter = loaded;
    // A retry or new credentials start a new load while this one may still
    // wait for the server; from then on this one's results, failures and
    // sync starts are dropped, so a stale load never overwrites a fresh one.
    const quint64 generation = ++m_loadGeneration;
    // For example, a load running as generation 1 is overtaken when clearInitialization raises the
    // counter to 2 and the next load takes 3; when the first one resumes, 1 differs from 3 and its
    // results are dropped.
    const auto superseded = [this, generation] { return generation != m_loadGeneration; };
    try {
        auto loading = loadCredentials();
        co_await std::move(loading);
        if (superseded()) {
        } else if (!m_apiKey || m_apiKey->isEmpty() || m_userId.isEmpty()) {
            m_notificationManager->show(QStringLiteral("Missing credentials"), NotificationType::error);
        } else {
            auto validating = m_api->validateCredentials();
            const bool valid = co_await std::move(validating);
            if (superseded()) {
            } else if (!valid) {
                m_notificationManager->show(QStringLiteral("Invalid API credentials"), NotificationType::error);
            } else {
                // Must come before isTextFullySynced is read below: with an empty index this
                // removes the mark, and the load then chooses a full run instead of a sync that
                // would fetch only recent changes.
                auto checkingIndex = resetSyncStateIfIndexIsEmpty();
                co_await std::move(checkingIndex);
                const LibraryRef personal = LibraryRef::personal();
                auto fetchingCollections = m_api->fetchCollections(personal);
                auto collections = co_await std::move(fetchingCollections);
                if (!superseded())
                    setCollections(std::move(collections));
                auto fetchingGroups = m_api->fetchGroups();
                GroupsResult groups = co_await std::move(fetchingGroups);
                if (!superseded()) {
                    // Added before setGroups, because setGroups notifies at once and listeners
                    // should find the marks together with the groups.
                    m_fullySyncedGroupIds.append(groups.fullySyncedGroupIds);
                    setGroups(std::move(groups.groups));
                    m_expandedKeys.insert(QStringLiteral("root"));
                    auto checking = isTextFullySynced();
                    const bool synced = co_await std::move(checking);
                    if (!superseded() && !m_stopped) {
                        if (synced)
                            platform::spawn(syncModifiedItems(), this, QStringLiteral("Error during sync: "));
                        else
                            platform::spawn(indexFullLibrary(false), this, QStringLiteral("Error indexing library: "));
                        // Set as soon as the sync or full run is spawned, so it says that the
                        // lists are loaded, not that indexing has finished.
                        m_isInitialized = true;
                    }
                }
            }
        }
    } catch (...) {
        // The exception ends here and callers see only empty lists. A superseded load must not
        // empty them, since they may already hold the newer load's results.
        if (!superseded()) {
            setCollections({});
            setGroups({});
        }
    }
    // A superseded load leaves the flags alone, because they now describe the load that replaced
    // it.
    if (!superseded()) {
        m_isInitializing = false;
        m_isSyncing = false;
        notifyChanged();
    }
    // Done on every outcome, superseded or failed included; otherwise callers waiting on this load
    // would never resume.
    loaded.complete();
}

void ZoteroLibraryState::clearInitialization()
{
    m_isInitialized = false;
    m_isInitializing = false;
    // The load still running, if any, is superseded by the next one.
    ++m_loadGeneration;
}

QCoro::Task<> ZoteroLibraryState::setCredentials(QString apiKey, QString userId)
{
    m_apiKey = apiKey;
    m_userId = userId;
    m_api->setCredentials(m_apiKey, m_userId);
    // Both values must be stored before the new load is spawned, because loadLibrary reads the
    // credentials from the preferences again. If a write throws, the old lists stay and no load
    // starts.
    auto storingKey = m_preferences->setString(prefs::kApi.key(), apiKey);
    co_await std::move(storingKey);
    auto storingUser = m_preferences->setString(prefs::kUserId.key(), userId);
    co_await std::move(storingUser);
    clearInitialization();
    m_collections = {};
    m_groups = {};
    // A new list rather than a cleared one: screens that still hold the old object keep its rows,
    // and notifyChanged reports the items as replaced.
    m_items = std::make_shared<storage::ItemRowList>();
    m_expandedKeys.clear();
    platform::spawn(loadLibrary(), this, QStringLiteral("Error loading library: "));
    notifyChanged();
}

void ZoteroLibraryState::setCollections(std::vector<CollectionEntry> collections)
{
    m_collections = std::move(collections);
    notifyChanged();
}

void ZoteroLibraryState::emptyLibraryLists()
{
    m_collections.clear();
    m_groups.clear();
    // Cleared in place, so each holder of the shared list sees it become empty. The object is the
    // same, so this alone does not lead to itemsChanged; views that only follow that signal are
    // not told.
    if (m_items)
        m_items->clear();
    notifyChanged();
}

void ZoteroLibraryState::setGroups(std::vector<GroupEntry> groups)
{
    m_groups = std::move(groups);
    notifyChanged();
}

void ZoteroLibraryState::toggleExpanded(const QString &key)
{
    if (!m_expandedKeys.remove(key))
        m_expandedKeys.insert(key);
    notifyChanged();
}

QCoro::Task<bool> ZoteroLibraryState::isTextFullySynced()
{
    auto reading = m_preferences->getBool(prefs::kTextFullySynced.key());
    const std::optional<bool> synced = co_await std::move(reading);
    // An absent mark counts as not synced, which leads the first load to a full run.
    co_return synced.value_or(false);
}

QCoro::Task<> ZoteroLibraryState::markTextFullySynced()
{
    auto storing = m_preferences->setBool(prefs::kTextFullySynced.key(), true);
    co_await std::move(storing);
}

QCoro::Task<bool> ZoteroLibraryState::resetSyncStateIfIndexIsEmpty()
{
    // Starts as true so that a failed read counts as "has items": an index that is merely
    // unreadable must not cost every library its sync state.
    bool hasItems = true;
    try {
        auto reading = m_indexDatabase->withRetry(
            [](platform::sqlite::Connection &c) { return !c.query("SELECT 1 FROM items LIMIT 1").empty(); });
        hasItems = co_await std::move(reading);
    } catch (...) {
        platform::debugLog(QStringLiteral("Could not check the index database for items: "), std::current_exception());
    }
    if (hasItems)
        co_return false;
    // The check for a version and the removals share one callback on the same transaction object,
    // and its result tells whether anything was reset.
    auto resetting = m_preferences->withDatabase([](storage::PreferencesTransaction &t) {
        const QStringList keys = t.keys();
        const auto isVersion = [](const QString &key) {
            return key == prefs::kLibraryVersion.key() || prefs::kGroupLibraryVersion.matches(key);
        };
        // Without a stored version there is no claim to take back, so an empty index before the
        // first complete run changes nothing, and fully-synced marks stay as they are.
        if (std::none_of(keys.begin(), keys.end(), isVersion))
            return false;
        for (const QString &key : keys) {
            // With the API key, the user id, a personal version, one group version and the
            // personal synced mark stored, the last three are removed and the credentials stay.
            // The loop walks its own copy of the key list, so removals do not disturb it.
            if (isVersion(key) || key == prefs::kTextFullySynced.key() || prefs::kGroupsFullySynced.matches(key))
                t.removeKey(key);
        }
        return true;
    });
    const bool reset = co_await std::move(resetting);
    if (reset) {
        // The list in memory mirrors the removed group marks; loadLibrary fills it again from the
        // groups it fetches next.
        m_fullySyncedGroupIds.clear();
        platform::debugLog(
            QStringLiteral("The index database holds no items while a library version is stored: every library is "
                           "indexed again"));
    }
    co_return reset;
}

QCoro::Task<> ZoteroLibraryState::markGroupFullySynced(QString groupId)
{
    platform::debugLog(QStringLiteral("###### SSSSetting groups fully synced for group: ") +
                       platform::loggedValue(groupId));
    // The mark is stored first, so a failed write leaves the list in memory without the group.
    // Listeners are told only when that group is in view; the personal library has no group id and
    // never matches.
    auto storing = m_preferences->setBool(prefs::kGroupsFullySynced.with(groupId), true);
    co_await std::move(storing);
    m_fullySyncedGroupIds.append(groupId);
    if (currentGroupId() == groupId)
        notifyChanged();
}

namespace {
// Reading and saving both build their key here, so they cannot drift apart. Only an absent id
// means the personal library; an empty string that is present is still treated as a group.
QString versionKey(const std::optional<QString> &groupId)
{
    return groupId ? prefs::kGroupLibraryVersion.with(*groupId) : prefs::kLibraryVersion.key();
}
} // namespace

QCoro::Task<std::optional<QString>> ZoteroLibraryState::readLibraryVersion(std::optional<QString> groupId)
{
    auto reading = m_preferences->getString(versionKey(groupId));
    co_return co_await std::move(reading);
}

QCoro::Task<> ZoteroLibraryState::saveLibraryVersion(QString version, std::optional<QString> groupId)
{
    auto storing = m_preferences->setString(versionKey(groupId), version);
    co_await std::move(storing);
}

QCoro::Task<> ZoteroLibraryState::storeZoteroItem(nlohmann::ordered_json data, QString key, QString groupId,
                                                  StoreKind kind)
{
    // Mapping happens before the database is touched, so an item with wrong field types throws
    // without writing anything. The rows are shared because the write callback uses them and the
    // full-text request is read from them after the write.
    auto rows = std::make_shared<const ItemRows>(mapZoteroItem(data, key, groupId, kind));
    auto writing = m_indexDatabase->batch([rows](platform::sqlite::Connection &c) { writeItemRows(c, *rows); });
    co_await std::move(writing);
    if (!rows->fullText)
        co_return;
    const FullTextRequest &pdf = *rows->fullText;
    // The item's rows are already written when either path begins. A full run returns without
    // waiting for the text, so slow PDF fetches do not hold up the next item; a refresh waits
    // below.
    if (kind == StoreKind::FullRun) {
        platform::debugLog(QStringLiteral("###### PDF filename: ") + platform::loggedValue(pdf.filename));
        m_fullTexts.enqueue(pdf.itemKey, pdf.title, groupId);
        co_return;
    }
    auto fetching = m_fullTexts.fetch(pdf.itemKey, pdf.title, groupId);
    co_await std::move(fetching);
}

QCoro::Task<std::optional<QString>> ZoteroLibraryState::fetchFullText(QString itemKey, QString title, QString groupId)
{
    auto fetching = m_fullTexts.fetch(itemKey, title, groupId);
    co_return co_await std::move(fetching);
}

} // namespace folvia::zotero
