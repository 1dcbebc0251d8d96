// SPDX-License-Identifier: MIT
#include <zotero/ai_engine_hooks.h>

namespace folvia::zotero {

AiEngineHooks::~AiEngineHooks() = default;

bool AiEngineHooks::isProcessingVectors() const
{
    return false;
}

bool AiEngineHooks::isItemInVectorWork(const QString &) const
{
    return false;
}

QCoro::Task<> AiEngineHooks::cancelVectorProcessing(ZoteroLibraryState &)
{
    co_return;
}

QCoro::Task<> AiEngineHooks::ensureSimilarityReady(ZoteroLibraryState &)
{
    co_return;
}

QCoro::Task<> AiEngineHooks::processCollectionVectors(ZoteroLibraryState &)
{
    co_return;
}

QCoro::Task<bool> AiEngineHooks::processItemVectors(ZoteroLibraryState &, QString)
{
    co_return false;
}

void AiEngineHooks::cancelAiBatches()
{
}

QCoro::Task<> AiEngineHooks::loadCollectionColumns(QString)
{
    co_return;
}

QCoro::Task<bool> AiEngineHooks::hasVectors(QString, QString, QString)
{
    co_return false;
}

QCoro::Task<> AiEngineHooks::deleteItemVectors(QString, QString)
{
    co_return;
}

QCoro::Task<> AiEngineHooks::deleteVectorsByKeyPrefix(QString, QString, QString)
{
    co_return;
}

} // namespace folvia::zotero
