// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/zotero_api_client.h>

#include <platform/async.h>

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::zotero {

class ZoteroLibraryState;

// The full indexing run of the library state that owns it: a whole library
// read page by page into the index database, after which the incremental
// sync takes over. Keeps the run's flag and counters; every change of them
// is announced through the state's notifyChanged(). Lives as long as the
// state, on its thread.
class FullIndexing {
public:
    explicit FullIndexing(ZoteroLibraryState &state);
    FullIndexing(const FullIndexing &) = delete;
    FullIndexing &operator=(const FullIndexing &) = delete;

    // See ZoteroLibraryState::indexFullLibrary.
    QCoro::Task<std::optional<qint64>> indexFullLibrary(bool isGroup, QString groupId);

    // A run is active.
    bool isIndexing() const { return m_completer && !m_completer->isCompleted(); }
    bool isIndexingLibrary() const { return m_isIndexingLibrary; }
    qint64 totalItems() const { return m_totalItems; }
    qint64 processedItems() const { return m_processedItems; }

private:
    struct RunResult;
    QCoro::Task<RunResult> runBatches(LibraryRef library);
    QCoro::Task<ItemsPage> fetchPage(LibraryRef library, int start);
    QCoro::Task<qint64> storePage(nlohmann::ordered_json items, QString groupId);
    QCoro::Task<> checkRunComplete(LibraryRef library, QString startVersion);
    QCoro::Task<> reconcileLibrary(LibraryRef library);
    QCoro::Task<> finishRun(LibraryRef library, std::optional<QString> startVersion);

    ZoteroLibraryState *m_state;
    // The run in progress, which a second call waits for.
    std::optional<platform::Completer<>> m_completer;
    bool m_isIndexingLibrary = false;
    qint64 m_totalItems = 0;
    qint64 m_processedItems = 0;
};

} // namespace folvia::zotero
