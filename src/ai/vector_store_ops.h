// SPDX-License-Identifier: MIT
#pragma once

#include "collection_vectors.h"
#include "embedding.h"

#include <zotero/ai_engine_hooks.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace folvia::storage {
class IndexDatabase;
class NotificationManager;
class VectorStore;
} // namespace folvia::storage

namespace folvia::ai {

// One chunk's vector as callers hand it to saveVectorsBatch.
struct VectorEntry {
    QString key;                     // required; a null key makes the entry invalid
    std::optional<QString> type;     // the content type; "abstract" when none
    std::optional<Embedding> vector; // none: the entry is skipped
    nlohmann::ordered_json metadata; // an object, or null for none
};

// One stored row with its vector decoded; metadata stays the stored JSON
// text. A NULL column reads as a null QString.
struct VectorRow {
    QString key;
    Embedding vector;
    QString metadata;
    QString parentKey;
    QString groupId;
    QString contentType;
};

// The vector operations over the vectors database: saving chunk vectors in
// batches, the per-item reads, and the deletions the sync makes. Saves and
// deletions run under the store lock, one at a time in call order; reads
// take no lock and never fail (they log and answer false or none). The
// group id is "" for the personal library. Use it on the event loop's thread.
class VectorStoreOps {
public:
    VectorStoreOps(storage::VectorStore &store, storage::IndexDatabase &indexDatabase,
                   storage::NotificationManager &notifications);
    VectorStoreOps(const VectorStoreOps &) = delete;
    VectorStoreOps &operator=(const VectorStoreOps &) = delete;

    // item key + "_" + content type + "_" + chunk hash.
    static QString vectorKey(const QString &itemKey, const QString &contentType, const QString &chunkHash);

    // The table of a content type: an exact name first, then the first name
    // contained in the lower-cased, trimmed type with spaces as "_", else
    // vectors_abstract (with a debug line, as for an empty type).
    static QString getTableName(const QString &contentType);

    // The components as little-endian IEEE 754 doubles, nothing else.
    static QByteArray encodeVectorBlob(const Embedding &vector);
    // The reverse; raises AppError "Invalid vector BLOB length: " + n when
    // the length is not a multiple of 8.
    static Embedding decodeVectorBlob(QByteArrayView blob);

    // Inserts (or replaces, by key) every valid entry in one transaction. An
    // entry without a vector, or one that cannot be prepared, is logged and
    // skipped. A failed open or commit shows "Error AI Indexing. Try
    // restarting the app." (code "300") and is passed on; nothing of the
    // batch is stored then.
    QCoro::Task<> saveVectorsBatch(std::vector<VectorEntry> entries, QString groupId);

    // Whether the content type's table has a row of that parent in that group.
    QCoro::Task<bool> hasVectors(QString parentKey, QString contentType, QString groupId);
    // hasVectors for many probes in one step on the store's thread; one
    // answer per probe, in order, all false on failure (logged).
    QCoro::Task<std::vector<bool>> haveVectors(std::vector<zotero::VectorProbe> probes, QString groupId);

    // The vector stored under the key in that group, or none (no row, a
    // damaged blob or any failure, each logged).
    QCoro::Task<std::optional<Embedding>> getVector(QString key, QString contentType, QString groupId);

    // The rows of that group whose key belongs to the item or whose parent is
    // the item; none (not an empty list) when there are none or on failure.
    QCoro::Task<std::optional<std::vector<VectorRow>>> getItemVectors(QString itemKey, QString contentType,
                                                                      QString groupId);

    // The chunks of every listed item in that group (rows found as
    // getItemVectors finds them), in one query per source kind; vectors as
    // long as `dimension` go into the block. A source kind of an item with a
    // damaged blob is left out with a debug line, as getItemVectors gives
    // none for it. Failures are passed on. Runs on the database's worker.
    QCoro::Task<CollectionVectorsPtr> readCollectionVectors(QStringList itemKeys, QString groupId,
                                                            std::size_t dimension);

    // The store's count of ended writes (VectorStore::changeCount).
    quint64 changeCount() const;

    // Removes, under the store lock and with retries, the content type's
    // vectors of the item in that group. Failures after the retries are
    // passed on.
    QCoro::Task<> deleteVectorsByKeyPrefix(QString itemKey, QString contentType, QString groupId);

    // For an item deleted in Zotero: removes the vectors it contributed (a
    // child's source kind for its top-level item in that group; for a
    // top-level item everything under its key in every group), then its index
    // row; all under one hold of the store lock. An item without an index row
    // counts as already deleted: only its own key's vectors in that group go.
    // A missing parent row falls back to the stated parent. Database failures
    // are logged and passed on.
    QCoro::Task<> deleteItemVectors(QString itemKey, QString groupId);

    // Whether every source the item has (a non-empty abstract, notes,
    // highlights, PDF texts) has vectors in that group; true for an item
    // without sources, false on any failure.
    QCoro::Task<bool> isItemIndexed(QString itemKey, QString groupId);
    // isItemIndexed for many items: one trip for their sources, one for their
    // vectors; every item false on failure.
    QCoro::Task<QHash<QString, bool>> areItemsIndexed(QStringList itemKeys, QString groupId);

private:
    // The deletion of deleteVectorsByKeyPrefix for a caller holding the lock.
    QCoro::Task<> deleteVectorsByKeyPrefixLocked(QString itemKey, QString contentType, QString groupId);
    // The item's key range in every table: in one group, or in all of them.
    QCoro::Task<> deleteOwnKeyRangeLocked(QString itemKey, std::optional<QString> groupId);
    QCoro::Task<> deleteItemVectorsLocked(QString itemKey, QString groupId);
    struct IndexedItem {
        QString itemType;
        QString contentType;
        QString parentItemKey;
    };
    // The item's index row, or none when it has none.
    QCoro::Task<std::optional<IndexedItem>> readIndexedItem(QString itemKey);
    // The top-level item for the deletion: the index's answer, or the stated
    // parent when the parent's row is already gone.
    QCoro::Task<QString> topLevelKeyForDeletion(QString itemKey, QString statedParent);

    storage::VectorStore *m_store;
    storage::IndexDatabase *m_indexDatabase;
    storage::NotificationManager *m_notifications;
};

} // namespace folvia::ai
