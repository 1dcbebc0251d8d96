// SPDX-License-Identifier: MIT
#pragma once

#include <storage/index_database.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace folvia::zotero {

class ZoteroLibraryState;

// Content types of the vector tables, as the vector operations name them.
namespace content {
inline constexpr auto kAbstract = "abstract";
inline constexpr auto kNotes = "notes";
inline constexpr auto kHighlights = "highlights";
inline constexpr auto kAnnotations = "annotations"; // the highlights vectors, as the refresh names them
inline constexpr auto kPdfContent = "pdf_content";
} // namespace content

// One question to the vector store: are there vectors of that content type
// for that item?
struct VectorProbe {
    QString itemKey;
    QString contentType;
};
// The probes of every source the item has.
void appendVectorProbes(std::vector<VectorProbe> &probes, const QString &itemKey,
                        const storage::IndexDatabase::ItemSources &has);
// Per item of the probes: whether every probe of it found vectors (true for
// an item without probes).
QHash<QString, bool> indexedByItem(const QStringList &itemKeys, const std::vector<VectorProbe> &probes,
                                   const std::vector<bool> &found);

// Everything the Zotero side asks of the AI engine, which sits above it. The
// engine implements this and keeps the run state of its vector indexing. Every default does nothing (and reports "no
// vectors"), so the library state runs on its own until the engine plugs in.
class AiEngineHooks {
public:
    AiEngineHooks() = default;
    AiEngineHooks(const AiEngineHooks &) = delete;
    AiEngineHooks &operator=(const AiEngineHooks &) = delete;
    virtual ~AiEngineHooks();

    // Asks the running vector run to stop. Returns without waiting for the
    // run to reach its next check.
    virtual QCoro::Task<> cancelVectorProcessing(ZoteroLibraryState &state);

    // A vector run is going on.
    virtual bool isProcessingVectors() const;

    // The item is being embedded by the vector run now.
    virtual bool isItemInVectorWork(const QString &itemKey) const;

    // Makes sure the embedding key has been tested.
    virtual QCoro::Task<> ensureSimilarityReady(ZoteroLibraryState &state);

    // One vector run over the items in view. Started by the selection, which
    // does not wait for it.
    virtual QCoro::Task<> processCollectionVectors(ZoteroLibraryState &state);

    // Embeds the sources of one item that lack vectors; true when the item
    // was processed to the end.
    virtual QCoro::Task<bool> processItemVectors(ZoteroLibraryState &state, QString itemKey);

    // Cancels every running AI-column batch.
    virtual void cancelAiBatches();

    // Loads the collection's custom columns into the engine's column store,
    // where the screens and runs find them, and stores what the other
    // collections still have pending. A failure (an unreadable or damaged
    // list) is passed on.
    virtual QCoro::Task<> loadCollectionColumns(QString collectionId);

    // Whether vectors of that content type exist for the item in a library
    // ("" for the personal library).
    virtual QCoro::Task<bool> hasVectors(QString itemKey, QString contentType, QString groupId);
    // hasVectors for many probes, answered in one step where the engine can
    // (the default asks one by one). One answer per probe, in order.
    virtual QCoro::Task<std::vector<bool>> haveVectors(std::vector<VectorProbe> probes, QString groupId);

    // Removes the item's vectors and then its index rows.
    virtual QCoro::Task<> deleteItemVectors(QString itemKey, QString groupId);

    // Removes the vectors of one content type whose keys start with the item key.
    virtual QCoro::Task<> deleteVectorsByKeyPrefix(QString keyPrefix, QString contentType, QString groupId);
};

} // namespace folvia::zotero
