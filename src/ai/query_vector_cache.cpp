// SPDX-License-Identifier: MIT
#include "query_vector_cache.h"

#include "similarity_service.h"

#include <platform/debug_log.h>

namespace folvia::ai {

QCoro::Task<Embedding> QueryVectorCache::embedQueryCached(QString query, platform::CancellationToken cancellation)
{
    if (const auto hit = m_vectors.constFind(query); hit != m_vectors.constEnd()) {
        platform::debugLog(QStringLiteral("Query cache hit"));
        co_return *hit;
    }
    auto embedding = m_service->embedQuery(query, std::move(cancellation));
    Embedding vector = co_await std::move(embedding);
    store(query, vector);
    co_return vector;
}

void QueryVectorCache::store(const QString &query, const Embedding &vector)
{
    // Two misses for one query can be in flight at once; the later answer
    // replaces the earlier one without taking a second place in the order.
    if (auto existing = m_vectors.find(query); existing != m_vectors.end()) {
        *existing = vector;
        return;
    }
    while (m_vectors.size() >= static_cast<qsizetype>(kCapacity) && !m_order.empty()) {
        m_vectors.remove(m_order.front());
        m_order.pop_front();
    }
    m_vectors.insert(query, vector);
    m_order.push_back(query);
}

} // namespace folvia::ai
