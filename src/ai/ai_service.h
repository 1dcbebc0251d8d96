// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client.h"
#include "chat_client_openai.h"
#include "embedding.h"
#include "item_answer_request.h"
#include "query_vector_cache.h"
#include "similarity_service.h"
#include "text_service.h"

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace folvia::storage {
class IndexDatabase;
} // namespace folvia::storage

namespace folvia::ai {

class VectorStoreOps;

// The chat side of the AI engine: sends a prompt to one of the five chat
// providers ("OpenAI", "Claude", "Gemini", "Groq", "Local") and gives the
// model's answer. It also holds what the AI-column runs and the retrieval
// share: the batch size, the query-vector cache, the embedding service and
// the one HTTP client of the cloud providers. The program has one instance,
// which must outlive every task it started. Use it on the event loop's thread;
// any number of prompts may be in flight at once.
class AIService : public QObject {
    Q_OBJECT

public:
    static constexpr int kInitialBatchSize = 3;
    static constexpr int kDefaultBatchSize = 5;
    static constexpr std::chrono::milliseconds kSetupFailureDuration{5000};

    // Provider names as sendPrompt compares them (exactly, with case).
    static constexpr auto kOpenAI = u"OpenAI";
    static constexpr auto kClaude = u"Claude";
    static constexpr auto kGemini = u"Gemini";
    static constexpr auto kGroq = u"Groq";
    static constexpr auto kLocal = u"Local";

    struct Options {
        // The OpenAI client's limit on a silent exchange.
        std::optional<std::chrono::milliseconds> openAiReceiveTimeout = ChatClientOpenAI::kReceiveTimeout;
        // The limit on a whole exchange with a cloud provider; the local
        // server has none.
        std::optional<std::chrono::milliseconds> cloudChatTotalTimeout = kCloudChatTotalTimeout;
    };

    AIService(platform::HttpClient &http, const platform::DeploymentSettings &settings,
              storage::PreferencesStore &preferences, platform::KeyValueStore &keyValues,
              storage::NotificationManager &notifications, SimilarityService &similarity, Options options,
              QObject *parent = nullptr);
    AIService(platform::HttpClient &http, const platform::DeploymentSettings &settings,
              storage::PreferencesStore &preferences, platform::KeyValueStore &keyValues,
              storage::NotificationManager &notifications, SimilarityService &similarity, QObject *parent = nullptr);
    ~AIService() override;

    // Starts initialize() without waiting; a failure only reaches the debug
    // log, as "Errors initializing AIService: " + the failure. The program
    // calls it once, right after making the service.
    void startInitialize();

    // Once per process: with an openai_api_key stored (any text), prepares
    // the embedding service; without one only logs "AIService: No OpenAI API
    // key found". Either way later calls return at once. A failure leaves the
    // service uninitialised and reaches the caller.
    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    // The stored default_model, or "gpt-4o".
    QCoro::Task<QString> getDefaultModel();
    // The stored ai_system_instructions, or the default instruction.
    QCoro::Task<QString> getSystemInstructions();
    // The integer stored under ai_batch_size in the key-value store, or 5.
    // Throws AppError when the stored value is not an integer.
    int storedBatchSize() const;

    // Items per batch of an AI-column run: 3 in a new process.
    int batchSize() const { return m_batchSize; }
    // Takes sizes above 0; leaves the size as it is otherwise.
    void setBatchSize(int size);

    // The answer of the provider's model, untrimmed. The key is the one
    // getProviderApiKey reads; a missing key (an empty text counts as a key)
    // shows "API key not found for " + provider and fails with "API key not
    // found" before any request; an unknown provider shows and fails with
    // "Unsupported provider: " + provider (both error, 5 s). The clients
    // report their own failures. Every failure is logged as "AI Response
    // Error: " + the failure and reaches the caller unchanged. Cancelling
    // the token aborts the request in flight.
    QCoro::Task<QString> sendPrompt(QString model, QString prompt, QString provider,
                                    platform::CancellationToken cancellation = {});

    // Where generateItemResponse reads an item's sources and keeps the
    // vectors of their chunks. Both must outlive the service; until they are
    // set, generateItemResponse fails.
    void setItemSources(storage::IndexDatabase &index, VectorStoreOps &vectors);

    // The answer to the prompt about one item, from the sources the request
    // chooses (PDF text, notes, abstract, highlights). A small context goes
    // with the prompt whole; a large one is replaced by the five stored
    // chunks most like the prompt, embedding (in one request per provider
    // slice) and storing those not stored yet. An item without any chosen
    // source gets an error notification and a fixed answer, not a failure.
    // Cancelling the request's token aborts its chat and embedding requests
    // in flight.
    QCoro::Task<QString> generateItemResponse(ItemAnswerRequest request);
    // The same answer, telling the fixed no-content answer apart from one
    // the model gave, so a screen can leave its text alone for it.
    QCoro::Task<ItemAnswer> answerItem(ItemAnswerRequest request);

    // The query's vector from the cache, else from the embedding service.
    QCoro::Task<Embedding> embedQueryCached(QString query, platform::CancellationToken cancellation = {});

    SimilarityService &similarityService() { return *m_similarity; }
    QueryVectorCache &queryVectorCache() { return m_queryVectors; }
    platform::HttpClient &httpClient() { return *m_http; }
    storage::NotificationManager &notifications() { return *m_notifications; }
    storage::PreferencesStore &preferences() { return *m_preferences; }

    // Tells every listener of selectedModelsAnnounced about the newly stored
    // selection of chat models, after the current event.
    void announceSelectedModels(QStringList models);

signals:
    void selectedModelsAnnounced(const QStringList &models);

private:
    platform::HttpClient *m_http;
    storage::PreferencesStore *m_preferences;
    platform::KeyValueStore *m_keyValues;
    storage::NotificationManager *m_notifications;
    SimilarityService *m_similarity;
    QueryVectorCache m_queryVectors;
    // By provider name.
    std::map<QString, std::unique_ptr<ChatClient>> m_chatClients;
    TextService m_texts;
    storage::IndexDatabase *m_index = nullptr;
    VectorStoreOps *m_vectors = nullptr;
    int m_batchSize = kInitialBatchSize;
    bool m_initialized = false;
};

} // namespace folvia::ai
