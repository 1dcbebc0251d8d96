// SPDX-License-Identifier: MIT
#include <zotero/ai_engine_hooks.h>

namespace folvia::zotero {

// Supplies the behaviour of the hooks when no engine overrides them: queries answer false and
// operations finish without touching the library state. The batch query haveVectors is built on
// the virtual hasVectors, so an engine that overrides just the single query gets a working batch
// too. The two free functions stand at either end of that query: one builds the probes, the other
// folds the answers into one flag per item.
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

QCoro::Task<std::vector<bool>> AiEngineHooks::haveVectors(std::vector<VectorProbe> probes, QString groupId)
{
    std::vector<bool> found;
    found.reserve(probes.size());
    for (const VectorProbe &probe : probes) {
        auto checking = hasVectors(probe.itemKey, probe.contentType, groupId);
        const bool stored = co_await std::move(checking);
        // Answers keep the order of the probes, since indexedByItem matches the two by position.
        found.push_back(stored);
    }
    co_return found;
}

void appendVectorProbes(std::vector<VectorProbe> &probes, const QString &itemKey,
                        const storage::IndexDatabase::ItemSources &has)
{
    // Appends without clearing, so calls for several items build one list. An item with an
    // abstract and PDF text adds two probes.
    const std::pair<bool, const char *> sources[] = {
        {has.abstract, content::kAbstract},
        {has.notes, content::kNotes},
        {has.highlights, content::kHighlights},
        {has.pdfText, content::kPdfContent},
    };
    for (const auto &[present, contentType] : sources)
        if (present)
            probes.push_back({itemKey, QString::fromLatin1(contentType)});
}

QHash<QString, bool> indexedByItem(const QStringList &itemKeys, const std::vector<VectorProbe> &probes,
                                   const std::vector<bool> &found)
{
    QHash<QString, bool> indexed;
    indexed.reserve(itemKeys.size());
    for (const QString &key : itemKeys)
        indexed.insert(key, true);
    // Items start as true and one miss makes them false for good. An absent answer counts as a
    // miss: with three probes and two answers, the third probe's item becomes false.
    for (size_t i = 0; i < probes.size(); ++i)
        if (i >= found.size() || !found[i])
            indexed.insert(probes[i].itemKey, false);
    return indexed;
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
