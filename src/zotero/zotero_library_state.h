// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/ai_engine_hooks.h>
#include <zotero/collection_selection.h>
#include <zotero/full_indexing.h>
#include <zotero/full_text_queue.h>
#include <zotero/item_store.h>
#include <zotero/library_sync.h>
#include <zotero/zotero_api_client.h>

#include <storage/item_row.h>

#include <platform/async.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace folvia::storage {
class IndexDatabase;
class NotificationManager;
class PreferencesStore;
} // namespace folvia::storage

namespace folvia::zotero {

// The Zotero connection and the library in view: credentials, the personal
// collections and the group libraries, the expanded sidebar rows, the
// selected collection with its item rows, and the flags and counters of
// loading and indexing (the vector indexing keeps its run state in the AI
// engine). Every change a screen must see is followed by changed(), emitted
// synchronously; views coalesce their refresh. Beside it, finer signals say
// what kind of change it was (itemsChanged, selectionChanged, statusChanged),
// so a view can skip the work a change does not concern. Lives on the event loop's
// thread for the life of the process; its services must outlive it.
class ZoteroLibraryState : public QObject {
    Q_OBJECT

public:
    ZoteroLibraryState(ZoteroApiClient &api, storage::IndexDatabase &indexDatabase,
                       storage::PreferencesStore &preferences, storage::NotificationManager &notifications,
                       AiEngineHooks &aiEngine, platform::Sleeper &sleeper, QObject *parent = nullptr);
    ~ZoteroLibraryState() override;
    ZoteroLibraryState(const ZoteroLibraryState &) = delete;
    ZoteroLibraryState &operator=(const ZoteroLibraryState &) = delete;

    // The start of the one instance: loads the stored credentials and, when
    // both are set, starts loadLibrary. Returns at once.
    void start();

    // The program is ending: no load, sync, indexing, selection refresh or
    // full-text fetch starts from here on, queued fetches are dropped, and
    // the tasks spawned under this state are cancelled (their pauses end at
    // once). What runs ends as its requests fail; platform::whenSpawnedTasksEnd
    // with this state tells when it has.
    void stop();
    bool isStopped() const { return m_stopped; }

    // --- Fields ------------------------------------------------------------

    storage::NotificationManager &notificationManager() const { return *m_notificationManager; }
    const QString &userId() const { return m_userId; }
    const std::optional<QString> &apiKey() const { return m_apiKey; }
    // The selected collection's key, or a group id (all digits) for a whole
    // group library. Screens that speak of the selected collection key mean this.
    const std::optional<QString> &selectedKey() const { return m_selectedKey; }
    bool selectedIsGroup() const { return m_selectedIsGroup; }
    // The group id passed with the selection, kept as passed.
    const std::optional<QString> &selectedGroupId() const { return m_selectedGroupId; }
    // The selection as one value; none while nothing is selected.
    std::optional<CollectionSelection> selection() const;
    const QSet<QString> &expandedKeys() const { return m_expandedKeys; }
    const std::vector<CollectionEntry> &collections() const { return m_collections; }
    const std::vector<GroupEntry> &groups() const { return m_groups; }
    // The rows of the selection, shared with the screens that show them (they
    // sort it and write into it in place). Replacing the list makes a new
    // object; holders of the old list keep the old one.
    const std::shared_ptr<storage::ItemRowList> &items() const { return m_items; }
    bool isLoadingItems() const { return m_isLoadingItems; }
    const std::optional<platform::Completer<>> &selectionCompleter() const { return m_selectionCompleter; }
    bool isIndexingLibrary() const { return m_fullIndexing.isIndexingLibrary(); }
    qint64 totalItems() const { return m_fullIndexing.totalItems(); }
    qint64 processedItems() const { return m_fullIndexing.processedItems(); }
    bool isInitializing() const { return m_isInitializing; }
    bool isInitialized() const { return m_isInitialized; }
    bool isSyncing() const { return m_isSyncing; }
    const QStringList &fullySyncedGroupIds() const { return m_fullySyncedGroupIds; }

    // A vector run of the AI engine is going on.
    bool isProcessingVectors() const;
    // The AI engine's vector run is embedding this item now.
    bool isItemInVectorWork(const QString &itemKey) const;

    // The library in view: none for the personal library; for a group the
    // selected group id, or the selected key when no group id was passed.
    std::optional<QString> currentGroupId() const;
    // A full indexing run is active.
    bool isIndexing() const { return m_fullIndexing.isIndexing(); }

    // Emits changed(), after itemsChanged() when the row list was replaced
    // and selectionChanged() when the selection differs from the one last
    // announced, or statusChanged() when neither happened.
    void notifyChanged();

    // The services, for the parts of this state built in other files.
    ZoteroApiClient &api() const { return *m_api; }
    storage::IndexDatabase &indexDatabase() const { return *m_indexDatabase; }
    storage::PreferencesStore &preferences() const { return *m_preferences; }
    AiEngineHooks &aiEngine() const { return *m_aiEngine; }
    platform::Sleeper &sleeper() const { return *m_sleeper; }
    FullTextQueue &fullTexts() { return m_fullTexts; }

    // --- Connection and library ----------------------------------------------

    // Reads the preferences api (none when absent) and userId ("" when absent).
    QCoro::Task<> loadCredentials();

    // Loads collections and groups once per set of credentials and starts the
    // library's sync (or its first full run) without waiting for it. A call
    // while a load runs waits for that load; a call after a successful load
    // returns at once. Never fails: failures leave empty lists.
    QCoro::Task<> loadLibrary();

    // Lets the next loadLibrary run again (the main window's retry).
    void clearInitialization();

    // Stores the new credentials (api, then userId), empties the lists and
    // the expanded keys, and starts a new load. A failed store is passed on.
    QCoro::Task<> setCredentials(QString apiKey, QString userId);

    // Empties the collections, the groups and the selected collection's rows
    // (the list itself stays), then notifies: the local copy is being rebuilt.
    void emptyLibraryLists();

    void setCollections(std::vector<CollectionEntry> collections);
    void setGroups(std::vector<GroupEntry> groups);
    void toggleExpanded(const QString &key);

    // --- Selection -----------------------------------------------------------

    // Cancels the previous selection, the vector run and the AI-column runs,
    // then loads the rows of the collection (a group library when the key is
    // all digits) and starts vector indexing without waiting. A newer call
    // wins: an older one that resumes later changes nothing. Failures while
    // cancelling reach the caller; later ones are logged ("Error in
    // selectCollection") and leave an empty, cleared selection.
    QCoro::Task<> selectCollection(QString key, std::optional<QString> groupId = std::nullopt, bool isGroup = false);
    QCoro::Task<> selectCollection(CollectionSelection selection);

    // Loads the rows of the current selection again (after a sync) without
    // cancelling its vector indexing or AI-column runs; does nothing when
    // nothing is selected or a newer selection is loading. Not awaited by
    // its callers.
    void refreshSelection();

    // Ends the selection in progress, if any, and waits until its completion
    // has been delivered.
    QCoro::Task<> cancelPendingSelection();

    // Loads the collection's stored custom columns through the AI engine's
    // column store; true when they are loaded. A list that cannot be read
    // shows "Unable to load custom columns." (code "103") and gives false.
    QCoro::Task<bool> loadCollectionColumns(QString collectionId);

    // Whether every source the item has (abstract, notes, highlights, PDF
    // texts) has vectors in the library in view. Never fails: false on error.
    QCoro::Task<bool> isItemIndexed(QString itemKey);
    // isItemIndexed for many items: one trip for their sources, one for their
    // vectors. Never fails: every item false on error.
    QCoro::Task<QHash<QString, bool>> areItemsIndexed(QStringList itemKeys);

    // --- Sync-state preferences ----------------------------------------------

    QCoro::Task<bool> isTextFullySynced();
    QCoro::Task<> markTextFullySynced();
    // The sync state (every library's fully-synced mark and stored version)
    // says what the index database holds; a new or emptied index database
    // holds nothing of it. When the index has no items while a library
    // version is stored, the state of every library is removed, so the next
    // load indexes them in full. True when it was removed. A failure to read
    // the index changes nothing.
    QCoro::Task<bool> resetSyncStateIfIndexIsEmpty();
    QCoro::Task<> markGroupFullySynced(QString groupId);
    // libraryVersion, or libraryVersion_{groupId} for a group.
    QCoro::Task<std::optional<QString>> readLibraryVersion(std::optional<QString> groupId);
    QCoro::Task<> saveLibraryVersion(QString version, std::optional<QString> groupId = std::nullopt);

    // --- Item store ----------------------------------------------------------

    // Writes the rows of one item (its `data` map) in one transaction. A full
    // run stores data.key and only queues a PDF's full text; a refresh stores
    // key and waits for the full text to be fetched and stored, so what comes
    // next sees the new text. Wrong field types and failed writes reach the
    // caller; a failed full text never does.
    QCoro::Task<> storeZoteroItem(nlohmann::ordered_json data, QString key, QString groupId, StoreKind kind);

    // The attachment's full text once stored, or none. Never fails.
    QCoro::Task<std::optional<QString>> fetchFullText(QString itemKey, QString title, QString groupId = QString());

    // --- Full indexing -------------------------------------------------------

    // Mirrors a whole library into the index database (a run of the owned
    // FullIndexing). Gives the number of
    // items stored, or none when no run was made (another run was active:
    // warns and waits for it; or the credentials are missing). The library
    // is marked fully indexed and its version stored only after a complete
    // run. A failure is shown, and passed on after the clean-up.
    QCoro::Task<std::optional<qint64>> indexFullLibrary(bool isGroup, QString groupId = QString());

    // --- Incremental sync (a run of the owned LibrarySync) ------------------

    // Brings the library in view (taken when the sync starts) up to date
    // since its stored version. The new version is stored only when every
    // listed item and every deletion was handled. A call while a sync runs
    // waits for it, and syncs the library then in view when that is another
    // one. A sync the user asked for that Zotero kept refusing for load (429
    // or 503 once the attempts are used up) ends with kZoteroBusyText shown.
    // Never fails.
    QCoro::Task<> syncModifiedItems(SyncRequest request = SyncRequest::background);
    // The keys the service reports deleted since the version, once removed
    // with their children, vectors and index rows; none when the listing or
    // a removal failed.
    QCoro::Task<std::optional<QStringList>> fetchDeletedItems(QString version, std::optional<QString> groupId);
    // Fetches one item of a library and stores or removes it again; true when
    // it is now mirrored as the service has it (also when the service no
    // longer has it, or the key is not a Zotero key and is skipped). Never fails.
    QCoro::Task<bool> fetchAndStoreItem(QString itemKey, std::optional<QString> groupId);
    // A sync is running.
    bool isSyncRunning() const { return m_sync.isSyncRunning(); }
    // Waits until no sync runs and no selection refresh that a sync
    // scheduled is pending (before the services go away).
    QCoro::Task<> whenSyncIdle();

Q_SIGNALS:
    void changed();
    // The list items() gives is another object than at the last announcement.
    void itemsChanged();
    // selection() differs from the one at the last announcement.
    void selectionChanged();
    // A change of flags, counters or lists other than the rows and the selection.
    void statusChanged();

private:
    // One error notification that the index database could not be read.
    void showIndexReadFailure();
    friend class FullIndexing;
    friend class LibrarySync;
    QCoro::Task<> startUp();
    // Selects the selection again after an indexing run, or the indexed
    // group library when nothing is selected.
    void reselectAfterRun(const std::optional<QString> &indexedGroupId);
    bool isCurrentSelection(quint64 generation) const { return generation == m_selectionGeneration; }
    void clearSelection();
    QCoro::Task<> reloadSelection();
    // Asks again for the PDF status of the rows in view that hold one of the
    // attachments whose text was just stored.
    QCoro::Task<> refreshPdfStatuses(QStringList attachmentKeys);
    void scheduleRefreshSelection();
    static QCoro::Task<> refreshSelectionLater(QPointer<ZoteroLibraryState> state, platform::Sleeper *sleeper);

    // The fields, in the order of the model; the AI engine's services are
    // reached through m_aiEngine.
    storage::NotificationManager *m_notificationManager;
    QString m_userId;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_selectedKey;
    bool m_selectedIsGroup = false;
    std::optional<QString> m_selectedGroupId;
    QSet<QString> m_expandedKeys;
    std::vector<CollectionEntry> m_collections;
    std::vector<GroupEntry> m_groups;
    std::shared_ptr<storage::ItemRowList> m_items;
    bool m_isLoadingItems = false;
    std::optional<platform::Completer<>> m_selectionCompleter;
    AiEngineHooks *m_aiEngine;
    storage::IndexDatabase *m_indexDatabase;
    QStringList m_fullySyncedGroupIds;
    bool m_isInitializing = false;
    bool m_isInitialized = false;
    bool m_isSyncing = false;
    bool m_stopped = false;

    ZoteroApiClient *m_api;
    storage::PreferencesStore *m_preferences;
    platform::Sleeper *m_sleeper;
    FullTextQueue m_fullTexts;
    FullIndexing m_fullIndexing;
    LibrarySync m_sync;
    // The load in progress, which later loadLibrary calls wait for.
    std::optional<platform::Completer<>> m_loadCompleter;
    // Which loadLibrary call is the current one; older ones drop their results.
    quint64 m_loadGeneration = 0;
    // Raised by every selectCollection; a call whose number is no longer the
    // current one has been overtaken and must not touch the selection.
    quint64 m_selectionGeneration = 0;
    // What the last notification announced, to tell the kinds of change apart.
    std::weak_ptr<storage::ItemRowList> m_announcedItems;
    std::optional<CollectionSelection> m_announcedSelection;
};

} // namespace folvia::zotero
