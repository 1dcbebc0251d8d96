// SPDX-License-Identifier: MIT
#pragma once

#include <platform/async.h>

#include <QSet>
#include <QString>

#include <optional>

namespace folvia::ai {

// The run state of the background vector indexing: whether a run is going
// on and for which collection, a cancellation asked of it, whether the
// embedding key has passed its test, and the items being embedded now. The
// indexer owns it; the library state learns of changes through its own
// notifyChanged(), which the indexer calls.
class VectorRunState {
public:
    VectorRunState() { m_runCompleter.complete(); }

    bool isProcessingVectors() const { return m_isProcessingVectors; }
    void setProcessingVectors(bool processing) { m_isProcessingVectors = processing; }
    const std::optional<QString> &vectorCollectionKey() const { return m_vectorCollectionKey; }
    void setVectorCollectionKey(std::optional<QString> key) { m_vectorCollectionKey = std::move(key); }
    // Created already completed, so waiting on it never blocks.
    platform::Completer<> &vectorRunCompleter() { return m_runCompleter; }
    bool vectorCancelRequested() const { return m_vectorCancelRequested; }
    void setVectorCancelRequested(bool requested) { m_vectorCancelRequested = requested; }
    bool similarityReady() const { return m_similarityReady; }
    void setSimilarityReady(bool ready) { m_similarityReady = ready; }
    QSet<QString> &itemsInVectorWork() { return m_itemsInVectorWork; }
    const QSet<QString> &itemsInVectorWork() const { return m_itemsInVectorWork; }

private:
    bool m_isProcessingVectors = false;
    std::optional<QString> m_vectorCollectionKey;
    platform::Completer<> m_runCompleter;
    bool m_vectorCancelRequested = false;
    bool m_similarityReady = false;
    QSet<QString> m_itemsInVectorWork;
};

} // namespace folvia::ai
