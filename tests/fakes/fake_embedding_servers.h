// SPDX-License-Identifier: MIT
#pragma once

#include "fake_http_server.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace folvia::test {

// The embedding providers the fakes speak for.
enum class EmbeddingProvider { OpenAI, Google, Voyage };

// The provider's display name: "OpenAI", "Google", "Voyage".
QString providerName(EmbeddingProvider provider);

// What the next request gets instead of its vectors.
enum class EmbeddingFault {
    Unauthorized,   // 401 with the provider's error body
    RateLimited,    // 429
    ServerError,    // 500
    ShortAnswer,    // 200 with fewer vectors than texts (OpenAI: one less; Google: no
                    // values; Voyage: an empty "data" list)
    WrongDimension, // 200 with vectors of the scripted length
    NotJson,        // 200 with an HTML body
    Malformed,      // 200 with JSON that has no vectors where the provider puts them
};

// One embedding provider's API on 127.0.0.1, speaking its documented request
// and answer bodies:
//   OpenAI  POST /v1/embeddings, "Authorization: Bearer KEY",
//           {"model", "input": [texts]} -> {"data": [{"embedding": [...]}, ...]}
//   Google  POST /v1beta/models/{model}:embedContent, "x-goog-api-key: KEY"
//           (a key in the query is not accepted),
//           {"model", "content": {"parts": [{"text"}]}} -> {"embedding": {"values": [...]}}
//   Voyage  POST /v1/embeddings, "Authorization: Bearer KEY",
//           {"model", "input": [texts], "input_type"} -> {"data": [{"embedding": [...]}]}
// A request without the server's key gets 401. Every text gets the vector
// vectorFor(text, dimensionOf(model)). Scripted faults answer the next
// requests in order; every request is recorded.
class FakeEmbeddingServer {
public:
    static inline const QString kDefaultKey = QStringLiteral("fake-embedding-key-0123456789");

    explicit FakeEmbeddingServer(EmbeddingProvider provider, QString apiKey = kDefaultKey);

    EmbeddingProvider provider() const { return m_provider; }
    QString apiKey() const { return m_apiKey; }
    QUrl baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }

    // The next request that reaches the fake gets this fault.
    void failNext(EmbeddingFault fault, int wrongDimension = 0);
    // The next request waits at the returned gate before it is answered.
    std::shared_ptr<FakeGate> holdNext();
    // The next request gets exactly this answer, ahead of any scripted fault.
    void answerNext(FakeResponse response);

    // Vectors of zeros but for a first element that still tells texts apart:
    // keeps the bodies of thousand-text batches small.
    void setSparseVectors(bool sparse);

    std::vector<RecordedRequest> requests() const { return m_http.requests(); }
    int requestCount() const { return m_http.requestCount(); }
    void clearRequests() { m_http.clearRequests(); }
    // The texts a recorded request asked for, in order.
    QStringList inputsOf(const RecordedRequest &request) const;
    // The model a recorded request named (for Google: the decoded path segment).
    QString modelOf(const RecordedRequest &request) const;

    // The documented dimension of the provider models (older ones included);
    // 16 for any other model.
    static int dimensionOf(const QString &model);
    // The deterministic vector of a text: numbers k / 1000 with k in
    // -1000..1000 (never all zero), or the sparse form.
    static std::vector<double> vectorFor(const QString &text, int dimension, bool sparse = false);

private:
    struct Script {
        std::optional<EmbeddingFault> fault; // none: the usual answer, held by the gate
        int dimension = 0;
        std::shared_ptr<FakeGate> gate;
    };

    FakeResponse answer(const RecordedRequest &request);
    FakeResponse errorAnswer(int status) const;
    FakeResponse vectorsAnswer(const QString &model, const QStringList &texts, int dimension, int count,
                               bool sparse) const;
    bool hasKey(const RecordedRequest &request) const;
    QString path() const;

    EmbeddingProvider m_provider;
    QString m_apiKey;
    FakeHttpServer m_http;

    mutable std::mutex m_mutex; // scripts, sparse flag: the handler runs on the server's threads
    std::deque<Script> m_scripts;
    bool m_sparse = false;
};

} // namespace folvia::test
