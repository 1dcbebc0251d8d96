// SPDX-License-Identifier: MIT
#include "ai_engine_hooks_impl.h"

#include "ai_column_run.h"
#include "collection_vector_indexer.h"
#include "column_store.h"
#include "vector_store_ops.h"

#include <zotero/zotero_library_state.h>

namespace folvia::ai {

AiEngineHooksImpl::AiEngineHooksImpl(CollectionVectorIndexer &indexer, VectorStoreOps &vectors)
    : m_indexer(&indexer), m_vectors(&vectors)
{
}

QCoro::Task<> AiEngineHooksImpl::cancelVectorProcessing(zotero::ZoteroLibraryState &)
{
    auto cancelling = m_indexer->cancelVectorProcessing();
    co_await std::move(cancelling);
}

QCoro::Task<> AiEngineHooksImpl::stopVectorProcessing(zotero::ZoteroLibraryState &)
{
    auto cancelling = m_indexer->cancelVectorProcessing();
    co_await std::move(cancelling);
    auto ending = m_indexer->whenRunsEnd();
    co_await std::move(ending);
}

QCoro::Task<> stopVectorRuns(zotero::ZoteroLibraryState &state)
{
    if (auto *engine = dynamic_cast<AiEngineHooksImpl *>(&state.aiEngine())) {
        auto stopping = engine->stopVectorProcessing(state);
        co_await std::move(stopping);
        co_return;
    }
    auto cancelling = state.aiEngine().cancelVectorProcessing(state);
    co_await std::move(cancelling);
}

bool AiEngineHooksImpl::isProcessingVectors() const
{
    return m_indexer->runState().isProcessingVectors();
}

bool AiEngineHooksImpl::isItemInVectorWork(const QString &itemKey) const
{
    return m_indexer->runState().itemsInVectorWork().contains(itemKey);
}

QCoro::Task<> AiEngineHooksImpl::ensureSimilarityReady(zotero::ZoteroLibraryState &)
{
    auto preparing = m_indexer->ensureSimilarityReady();
    co_await std::move(preparing);
}

QCoro::Task<> AiEngineHooksImpl::processCollectionVectors(zotero::ZoteroLibraryState &state)
{
    auto running = m_indexer->processCollectionVectors(state);
    co_await std::move(running);
}

QCoro::Task<bool> AiEngineHooksImpl::processItemVectors(zotero::ZoteroLibraryState &state, QString itemKey)
{
    auto processing = m_indexer->processItemVectors(state, itemKey);
    const bool processed = co_await std::move(processing);
    co_return processed;
}

void AiEngineHooksImpl::cancelAiBatches()
{
    if (m_runner)
        m_runner->cancelAiBatches();
}

QCoro::Task<> AiEngineHooksImpl::loadCollectionColumns(QString collectionId)
{
    if (!m_columns)
        co_return;
    // Another collection is shown: what the others have pending is written
    // now rather than after their gaps.
    platform::spawn(m_columns->flushAll(), m_columns, QStringLiteral("Error saving columns: "));
    auto loading = m_columns->load(collectionId);
    co_await std::move(loading);
}

QCoro::Task<bool> AiEngineHooksImpl::hasVectors(QString itemKey, QString contentType, QString groupId)
{
    auto checking = m_vectors->hasVectors(itemKey, contentType, groupId);
    const bool stored = co_await std::move(checking);
    co_return stored;
}

QCoro::Task<std::vector<bool>> AiEngineHooksImpl::haveVectors(std::vector<zotero::VectorProbe> probes, QString groupId)
{
    auto checking = m_vectors->haveVectors(std::move(probes), groupId);
    std::vector<bool> found = co_await std::move(checking);
    co_return found;
}

QCoro::Task<> AiEngineHooksImpl::deleteItemVectors(QString itemKey, QString groupId)
{
    auto deleting = m_vectors->deleteItemVectors(itemKey, groupId);
    co_await std::move(deleting);
}

QCoro::Task<> AiEngineHooksImpl::deleteVectorsByKeyPrefix(QString keyPrefix, QString contentType, QString groupId)
{
    auto deleting = m_vectors->deleteVectorsByKeyPrefix(keyPrefix, contentType, groupId);
    co_await std::move(deleting);
}

} // namespace folvia::ai
