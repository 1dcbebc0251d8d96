// SPDX-License-Identifier: MIT
#pragma once

#include "embedding_client.h"

#include <platform/async.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace folvia::ai {

// Embeddings with the provider, model and key the user configured. The three
// preferences are read anew on every call, so a changed setting applies to
// the next call. The program has one instance; it must outlive every task
// it started. Use it on the event loop's thread.
class SimilarityService {
public:
    SimilarityService(
        platform::HttpClient &http, const platform::DeploymentSettings &settings,
        storage::PreferencesStore &preferences, storage::NotificationManager &notifications,
        std::optional<std::chrono::milliseconds> requestTimeout = EmbeddingClient::kDefaultRequestTimeout);
    SimilarityService(const SimilarityService &) = delete;
    SimilarityService &operator=(const SimilarityService &) = delete;

    // True once a test call with the configured settings succeeded; false
    // again after a failed one. Once true it stays true.
    bool isInitialized() const { return m_initialized; }

    // The vectors of the texts, one per text in text order. Any failure shows
    // the error notification "Error getting text embeddings: " + the failure
    // and gives no vectors. Cancelling the token aborts the requests in
    // flight; a call cancelled so shows nothing and fails with the
    // cancellation, as nobody waits for its vectors any more.
    QCoro::Task<Embeddings> getEmbeddings(QStringList texts, platform::CancellationToken cancellation = {});

    // The one text's vector. Fails (StateError "No element") when
    // getEmbeddings gave none.
    QCoro::Task<Embedding> embedQuery(QString text, platform::CancellationToken cancellation = {});

    // Tests the configured settings unless that succeeded before. A failure is
    // shown as "Authentication error: " + the failure, with the HTTP status
    // (or "null" without an answer, "Unknown" for other failures) as error
    // code, and never reaches the caller. A test cut short by the token
    // shows nothing. A call while a test is in flight waits for it and
    // takes its outcome.
    QCoro::Task<> initialize(platform::CancellationToken cancellation = {});

    // initialize() when needed; a still failing test adds the notification
    // "OpenAI Error. Make sure you have a working API key.", unless the token
    // was cancelled. Never stops the caller.
    QCoro::Task<> ensureReady(platform::CancellationToken cancellation = {});

    // The stateless operations, for the settings and the first-run wizard.
    QCoro::Task<Embeddings> embedTexts(QString apiKey, QString model, QString provider, QStringList texts);
    QCoro::Task<> testEmbeddingApiKey(QString apiKey, QString model, QString provider,
                                      platform::CancellationToken cancellation = {});

    EmbeddingClient &client() { return m_client; }

private:
    struct Configuration {
        QString provider;
        QString apiKey;
        QString model;
    };
    QCoro::Task<Configuration> readConfiguration();

    EmbeddingClient m_client;
    storage::PreferencesStore *m_preferences;
    storage::NotificationManager *m_notifications;
    bool m_initialized = false;
    // The key test in flight, which later calls wait for.
    std::optional<platform::Completer<>> m_testing;
    bool m_lastTestCancelled = false;
};

} // namespace folvia::ai
