// SPDX-License-Identifier: MIT
#pragma once

#include "embedding.h"

#include <platform/cancellation.h>

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <deque>

namespace folvia::ai {

class SimilarityService;

// The vectors of recent retrieval queries, keyed by the exact query text, so
// that asking the same thing again costs no embedding request. At most
// kCapacity entries; the oldest goes first, and a hit does not make an entry
// younger. Use it on the event loop's thread; the service must outlive it.
class QueryVectorCache {
public:
    static constexpr std::size_t kCapacity = 100;

    explicit QueryVectorCache(SimilarityService &service) : m_service(&service) {}
    QueryVectorCache(const QueryVectorCache &) = delete;
    QueryVectorCache &operator=(const QueryVectorCache &) = delete;

    // The cached vector ("Query cache hit" in the debug log), else the one
    // SimilarityService::embedQuery gives, which is then cached. A failure of
    // the embedding reaches the caller and caches nothing; cancelling the
    // token aborts the embedding request.
    QCoro::Task<Embedding> embedQueryCached(QString query, platform::CancellationToken cancellation = {});

    bool contains(const QString &query) const { return m_vectors.contains(query); }
    std::size_t size() const { return static_cast<std::size_t>(m_vectors.size()); }

private:
    void store(const QString &query, const Embedding &vector);

    SimilarityService *m_service;
    QHash<QString, Embedding> m_vectors;
    std::deque<QString> m_order; // the cached queries, oldest first
};

} // namespace folvia::ai
