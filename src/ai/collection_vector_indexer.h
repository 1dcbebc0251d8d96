// SPDX-License-Identifier: MIT
#pragma once

#include "text_service.h"
#include "vector_run_state.h"
#include "vector_store_ops.h"

#include <platform/async.h>

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace folvia::storage {
struct HighlightRow;
}

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ai {

class SimilarityService;
class VectorStoreOps;

// Embeds, in the background, every source of the items in view that has no
// stored vectors yet: abstract, notes, highlights and the PDF texts. Holds
// the run state (runState()) and reads the items of the library state it is
// handed: one run at a time, stopped by cancelVectorProcessing or by a newer run, which the run
// notices before its next slice or item. The item in work is finished first
// unless its own checks stop it. Use it on the event loop's thread; it and
// the state must outlive every run.
class CollectionVectorIndexer {
public:
    static constexpr int kSliceSize = 20;

    CollectionVectorIndexer(VectorStoreOps &vectors, const TextService &texts, SimilarityService &similarity);
    CollectionVectorIndexer(const CollectionVectorIndexer &) = delete;
    CollectionVectorIndexer &operator=(const CollectionVectorIndexer &) = delete;

    // One run over the state's items for the selected collection, in slices
    // of kSliceSize rows re-read from the state at every slice, one item
    // after another. Never fails: a failure is logged and ends the run.
    QCoro::Task<> processCollectionVectors(zotero::ZoteroLibraryState &state);

    // Embeds the item's sources that lack vectors; true when the item was
    // processed to its end, false when it was skipped or stopped. Notifies
    // the state's listeners when it starts the item and when it is done.
    // Failures of the reads and saves are passed on.
    QCoro::Task<bool> processItemVectors(zotero::ZoteroLibraryState &state, QString itemKey);

    // Tests the embedding key unless it passed before.
    QCoro::Task<> ensureSimilarityReady();

    // Asks the running run to stop; returns without waiting for it.
    QCoro::Task<> cancelVectorProcessing();

    const VectorRunState &runState() const { return m_run; }

    // Completes once no run is going on (at once when none is).
    QCoro::Task<> whenRunsEnd();
    int runningRuns() const { return m_runningRuns; }

    // Whether every source the item has is indexed in the library in view;
    // false on any failure. The index badge shows this.
    QCoro::Task<bool> isItemIndexed(zotero::ZoteroLibraryState &state, QString itemKey);

    // A highlight row as embedded: "{column: value, ...}" in column order,
    // "null" for a missing value.
    static QString highlightText(const storage::HighlightRow &row);

private:
    // One source kind of an item, chunked and embedded.
    struct EmbeddedSource {
        enum class Outcome { noChunks, noVectors, embedded };
        Outcome outcome = Outcome::noChunks;
        std::vector<VectorEntry> entries;
    };

    // Vectors embedded and not yet saved, all of one library. A run saves
    // them once per slice: one commit for many items instead of one for each
    // source of each item.
    struct PendingVectors {
        QString groupId;
        std::vector<VectorEntry> entries;
    };

    // processItemVectors with the item's vectors added to pending instead of
    // saved; pending is saved first when it holds another library's vectors.
    // With saveWhenDone the vectors are saved before the item is announced
    // as done.
    QCoro::Task<bool> processItemVectorsInto(zotero::ZoteroLibraryState &state, QString itemKey,
                                             PendingVectors &pending, bool saveWhenDone);
    QCoro::Task<bool> processItemVectorsImpl(zotero::ZoteroLibraryState &state, QString itemKey,
                                             PendingVectors &pending);
    QCoro::Task<> stash(PendingVectors &pending, std::vector<VectorEntry> entries, QString groupId);
    // Saves and empties pending (one transaction); a failure is passed on.
    QCoro::Task<> savePending(PendingVectors &pending);
    // Chunks the texts and embeds the chunks; the vectors must come one per
    // chunk, otherwise the source counts as not embedded.
    QCoro::Task<EmbeddedSource> embedSource(QString itemKey, QString contentType, QStringList texts,
                                            nlohmann::ordered_json extraMetadata);
    // Embeds every PDF text first and adds their vectors to pending only when
    // all were embedded; false when one was not.
    QCoro::Task<bool> embedAndSavePdfTexts(QString itemKey, QStringList texts, QString groupId,
                                           PendingVectors &pending);

    VectorStoreOps *m_vectors;
    const TextService *m_texts;
    SimilarityService *m_similarity;
    VectorRunState m_run;
    // Raised by every run start, so an older run for the same collection
    // stops at its next check although the newer one cleared the cancel flag.
    quint64 m_runGeneration = 0;
    // Runs that have begun and not yet ended, and the wait for their end
    // (re-armed when the first of them begins).
    int m_runningRuns = 0;
    platform::Completer<> m_runsEnded;
};

} // namespace folvia::ai
