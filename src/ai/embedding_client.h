// SPDX-License-Identifier: MIT
#pragma once

#include "embedding.h"

#include <platform/deployment_settings.h>
#include <platform/http_client.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace folvia::ai {

// Turns texts into vectors with a given key, model and provider. It keeps no
// state of its own: every call says what to use. Requests of one call go out
// one after another, never in parallel.
//
// Failures reach the caller: a status outside 200..299 as the HTTP client's
// HttpStatusError, no answer as HttpTransportError, anything else as AppError
// with the message given below. The key travels only in a request header,
// never in the address, and is masked wherever a text could show it.
class EmbeddingClient {
public:
    // The most texts one OpenAI request carries.
    static constexpr int kOpenAiSliceSize = 2048;
    // How long a request may take in total before it fails.
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{120'000};

    EmbeddingClient(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                    std::optional<std::chrono::milliseconds> requestTimeout = kDefaultRequestTimeout);

    // No texts: no vectors, no request and no look at the provider. Else the
    // provider, compared without regard to case, picks "openai", "google" or
    // "voyage"; any other fails with "Unsupported provider: " + provider as
    // given. The result has exactly one vector per text, in text order
    // (a provider answer with another number of vectors fails). Cancelling
    // the token aborts the request in flight; the call then fails in
    // transport with the kind Cancelled.
    QCoro::Task<Embeddings> embedTexts(QString apiKey, QString model, QString provider, QStringList texts,
                                       platform::CancellationToken cancellation = {});

    // Embeds the one text "test"; completes only when that succeeds.
    QCoro::Task<> testEmbeddingApiKey(QString apiKey, QString model, QString provider,
                                      platform::CancellationToken cancellation = {});

    // Slices of at most kOpenAiSliceSize texts, one request each.
    QCoro::Task<Embeddings> embedWithOpenAI(QString apiKey, QString model, QStringList texts,
                                            platform::CancellationToken cancellation = {});
    // One request per text; the model is one percent-encoded path segment.
    QCoro::Task<Embeddings> embedWithGoogle(QString apiKey, QString model, QStringList texts,
                                            platform::CancellationToken cancellation = {});
    // One request per text.
    QCoro::Task<Embeddings> embedWithVoyage(QString apiKey, QString model, QStringList texts,
                                            platform::CancellationToken cancellation = {});

private:
    QCoro::Task<platform::HttpResponse> post(QUrl url, QByteArray body, platform::HttpHeaders headers,
                                             platform::CancellationToken cancellation);

    platform::HttpClient *m_http;
    const platform::DeploymentSettings *m_settings;
    std::optional<std::chrono::milliseconds> m_requestTimeout;
};

// Looks up the model's dimension first (so an unknown model fails even for no
// vectors), then fails at the first vector of another length with "Invalid
// embedding dimension: " + length + ", expected: " + expected + " for model: "
// + model.
void validateEmbeddingDimensions(const Embeddings &vectors, const QString &model);

} // namespace folvia::ai
