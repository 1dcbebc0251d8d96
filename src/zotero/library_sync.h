// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>
#include <platform/http_response.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace folvia::zotero {

class ZoteroLibraryState;

// Who asked for a sync: the program on its own (at start), or the user.
enum class SyncRequest { background, byUser };

// Told the user after a sync they asked for that the service kept refusing
// for load (429 or 503 after the last attempt).
inline constexpr auto kZoteroBusyText = "Zotero is busy right now. Please try again shortly.";

// The incremental sync of the library state that owns it, and the refresh
// of single items, which the full indexing's reconciliation uses too. Counts
// the sync work still running (syncs, and the selection refreshes they
// schedule) so the end of the program can wait for it. Lives as long as the
// state, on its thread; its tasks are spawned under the state.
class LibrarySync {
public:
    explicit LibrarySync(ZoteroLibraryState &state);
    LibrarySync(const LibrarySync &) = delete;
    LibrarySync &operator=(const LibrarySync &) = delete;

    // See the functions of the same names on ZoteroLibraryState.
    QCoro::Task<> syncModifiedItems(SyncRequest request = SyncRequest::background);
    QCoro::Task<std::optional<QStringList>> fetchDeletedItems(QString version, std::optional<QString> groupId);
    QCoro::Task<bool> fetchAndStoreItem(QString itemKey, std::optional<QString> groupId);
    bool isSyncRunning() const { return m_completer && !m_completer->isCompleted(); }
    QCoro::Task<> whenIdle();

    // Sync work begins and ends: a selection refresh that a sync scheduled
    // counts as sync work until its rows are read.
    void workStarted() { ++m_work; }
    void workEnded();

private:
    // True for a 429 or 503 answer, which the sync then reports.
    bool noteRateLimited(const platform::HttpResponse &response);
    QCoro::Task<> syncLibrary(std::optional<QString> groupId);
    QCoro::Task<bool> refreshItem(QString itemKey, std::optional<QString> groupId);
    QCoro::Task<> removeItem(QString itemKey, QString groupId, bool withChildren);
    QCoro::Task<> dropStaleVectors(QString topKey, QString contentType, QString groupId);

    ZoteroLibraryState *m_state;
    // The sync in progress and the library it covers; a later call waits for it.
    std::optional<platform::Completer<>> m_completer;
    std::optional<QString> m_groupId;
    // The service answered a request of the last sync with 429 or 503, its
    // attempts used up.
    bool m_rateLimited = false;
    // Syncs, scheduled refreshes and their row reloads still running.
    int m_work = 0;
    std::vector<platform::Completer<>> m_idleWaiters;
};

} // namespace folvia::zotero
