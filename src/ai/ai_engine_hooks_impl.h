// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/ai_engine_hooks.h>

#include <QString>

#include <qcoro/qcorotask.h>

namespace folvia::ai {

class AiColumnRunner;
class CollectionVectorIndexer;
class ColumnStore;
class VectorStoreOps;

// The AI engine as the Zotero library state reaches it: vector runs and their
// cancellation go to the indexer, vector lookups and deletions to the vector
// operations, AI-column cancellation to the column runner, column loads to
// the column store. All must outlive it.
class AiEngineHooksImpl final : public zotero::AiEngineHooks {
public:
    AiEngineHooksImpl(CollectionVectorIndexer &indexer, VectorStoreOps &vectors);

    QCoro::Task<> cancelVectorProcessing(zotero::ZoteroLibraryState &state) override;
    // Asks the running vector run to stop and waits until every run has
    // ended, its last save included, so nothing it embedded is written later.
    QCoro::Task<> stopVectorProcessing(zotero::ZoteroLibraryState &state);
    bool isProcessingVectors() const override;
    bool isItemInVectorWork(const QString &itemKey) const override;
    QCoro::Task<> ensureSimilarityReady(zotero::ZoteroLibraryState &state) override;
    QCoro::Task<> processCollectionVectors(zotero::ZoteroLibraryState &state) override;
    QCoro::Task<bool> processItemVectors(zotero::ZoteroLibraryState &state, QString itemKey) override;
    // The runner whose AI-column runs cancelAiBatches stops; none until the
    // program has made it.
    void setAiColumnRunner(AiColumnRunner *runner) { m_runner = runner; }
    void cancelAiBatches() override;
    // The store the selection loads its columns into; none until the program
    // has made it.
    void setColumnStore(ColumnStore *store) { m_columns = store; }
    QCoro::Task<> loadCollectionColumns(QString collectionId) override;
    QCoro::Task<bool> hasVectors(QString itemKey, QString contentType, QString groupId) override;
    QCoro::Task<std::vector<bool>> haveVectors(std::vector<zotero::VectorProbe> probes, QString groupId) override;
    QCoro::Task<> deleteItemVectors(QString itemKey, QString groupId) override;
    QCoro::Task<> deleteVectorsByKeyPrefix(QString keyPrefix, QString contentType, QString groupId) override;

private:
    CollectionVectorIndexer *m_indexer;
    VectorStoreOps *m_vectors;
    AiColumnRunner *m_runner = nullptr;
    ColumnStore *m_columns = nullptr;
};

// Stops the state's vector runs: with this engine, waits until they have
// ended (see stopVectorProcessing); with any other, only asks them to stop.
QCoro::Task<> stopVectorRuns(zotero::ZoteroLibraryState &state);

} // namespace folvia::ai
