// SPDX-License-Identifier: MIT
#pragma once

#include <ai/ai_service.h>
#include <ai/embedding.h>
#include <ai/similarity_service.h>

#include <fakes/fake_chat_servers.h>
#include <fakes/fake_embedding_servers.h>

#include <platform/credential_protector.h>
#include <platform/debug_log.h>
#include <platform/deployment_settings.h>
#include <platform/errors.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace folvia::test {

// Every error notification's message and code, in the order shown.
using folvia::test::RecordingErrorLog;

// One call of NotificationManager::show, merged repeats included.
struct Shown {
    QString message;
    QString type;     // "error", "info", ...
    QString duration; // "0:00:07.000000"
    // Filled from the error log, not the debug log, so it stays empty for every type but "error".
    std::optional<QString> code;
    bool operator==(const Shown &) const = default;
};

// Lets a failed GoogleTest comparison print the fields. A missing code prints as "-".
inline std::ostream &operator<<(std::ostream &out, const Shown &shown)
{
    return out << '{' << shown.message.toStdString() << " | " << shown.type.toStdString() << " | "
               << shown.duration.toStdString() << " | " << shown.code.value_or(QStringLiteral("-")).toStdString()
               << '}';
}

// Expected entry for an error that carries a code: shown for seven seconds, where setupError
// expects five and no code.
inline Shown providerError(QString message, QString code)
{
    return {std::move(message), QStringLiteral("error"), QStringLiteral("0:00:07.000000"), std::move(code)};
}

inline Shown setupError(QString message)
{
    return {std::move(message), QStringLiteral("error"), QStringLiteral("0:00:05.000000"), std::nullopt};
}

// Whether the HTTP client hands a 400 answer back as a response. Qt flags
// 400 with a protocol error code, which the client takes for a broken
// exchange; tests of 400 answers skip while that is so.
inline bool httpClientKeepsBadRequestAnswers()
{
    // The static makes the probe run once per process; later calls reuse the answer.
    static const bool keeps = [] {
        FakeHttpServer server;
        server.on("GET", QStringLiteral("/probe"), FakeResponse::text(400, QByteArrayLiteral("bad")));
        platform::HttpClient client;
        try {
            return run(client.get(server.url(QStringLiteral("/probe")))).status == 400;
        } catch (const std::exception &) {
            return false;
        }
    }();
    return keeps;
}

// An AI service with real preferences, notifications and HTTP, whose five
// chat providers are fakes on 127.0.0.1 that accept the stored keys. The
// embedding service talks to a fake OpenAI embedding server.
class ChatHarness : public TempWorkspace {
public:
    // The order matters: the fakes must be listening before their addresses go into the settings,
    // and both settings objects must be filled before the services are built from them. Keys come
    // last because storeKey looks the fakes up in the map.
    explicit ChatHarness(std::optional<std::chrono::milliseconds> openAiTimeout = std::chrono::seconds(30),
                         std::optional<std::chrono::milliseconds> cloudTotal = ai::kCloudChatTotalTimeout)
    {
        for (ChatProvider provider : kProviders) {
            auto server = std::make_unique<FakeChatServer>(provider);
            const QString base = server->baseUrl().toString();
            switch (provider) {
            case ChatProvider::OpenAI:
                chatSettings.openAiBase = base;
                break;
            case ChatProvider::Claude:
                chatSettings.anthropicBase = base;
                break;
            case ChatProvider::Gemini:
                chatSettings.geminiBase = base;
                break;
            case ChatProvider::Groq:
                chatSettings.groqBase = base;
                break;
            // No settings field takes this address; storeKey saves it in the place of a key
            // instead.
            case ChatProvider::Local:
                break;
            }
            servers.emplace(provider, std::move(server));
        }
        // One fake stands in for all three embedding hosts, so whichever provider is chosen, the
        // request stays on this machine.
        const QString embeddingBase = embeddings.baseUrl().toString();
        embeddingSettings.openAiBase = embeddingBase;
        embeddingSettings.googleEmbeddingBase = embeddingBase;
        embeddingSettings.voyageBase = embeddingBase;
        similarity = std::make_unique<ai::SimilarityService>(http, embeddingSettings, preferences, notifications);
        ai::AIService::Options options;
        options.openAiReceiveTimeout = openAiTimeout;
        options.cloudChatTotalTimeout = cloudTotal;
        service = std::make_unique<ai::AIService>(http, chatSettings, preferences, keyValues, notifications,
                                                  *similarity, options);
        for (ChatProvider provider : kProviders)
            storeKey(provider);
        // Drops what building the services and storing the keys logged, so that shown() starts
        // with the test's own notifications.
        log.clear();
    }

    // The constructor adds a fake for each entry of kProviders; a provider outside that list would
    // make at() throw.
    FakeChatServer &server(ChatProvider provider) { return *servers.at(provider); }

    // The stored key of the provider: the fake's key, for "Local" its address.
    void storeKey(ChatProvider provider)
    {
        const QString slot = storage::providerApiKeyName(chatProviderName(provider));
        set(slot, provider == ChatProvider::Local ? server(provider).baseUrl().toString() : server(provider).apiKey());
    }

    // Passing nullopt removes the key, whereas an empty string still goes through setString as a
    // value.
    void set(const QString &key, const std::optional<QString> &value)
    {
        if (value)
            run(preferences.setString(key, *value));
        else
            run(preferences.remove(key));
    }

    // A failure leaves here as an exception; sendFailure makes the same call and returns the text
    // instead.
    QString send(ChatProvider provider, const QString &model, const QString &prompt)
    {
        return run(service->sendPrompt(model, prompt, chatProviderName(provider)));
    }

    // The printable text of the task's failure, or "" when it succeeded.
    template <typename T> static QString failureOf(QCoro::Task<T> &&task)
    {
        // The task's result is discarded, as only the failure text matters here.
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return platform::printable(error);
        }
        return QString();
    }

    QString sendFailure(ChatProvider provider, const QString &model, const QString &prompt)
    {
        return failureOf(service->sendPrompt(model, prompt, chatProviderName(provider)));
    }

    // Every notification shown since the harness was made (or last cleared).
    std::vector<Shown> shown() const
    {
        // Rebuilds the notifications from the debug log, where each one takes four consecutive
        // lines: heading, message, type and duration. The codes come from errorLog, matched by
        // position: the nth "error" block gets the nth entry.
        std::vector<Shown> list;
        const QStringList lines = log.lines();
        std::size_t errors = 0;
        // The bound keeps i + 3 inside the list, so a block cut short at the end is ignored. With
        // four lines only i = 0 is tried, with three none.
        for (qsizetype i = 0; i + 3 < lines.size(); ++i) {
            if (lines[i] != QStringLiteral("NotificationManager: Showing notification"))
                continue;
            Shown entry;
            entry.message = lines[i + 1].mid(QStringLiteral("Message: ").size());
            // Cuts off the fixed prefix: "Type: NotificationType.error" becomes "error".
            entry.type = lines[i + 2].mid(QStringLiteral("Type: NotificationType.").size());
            entry.duration = lines[i + 3].mid(QStringLiteral("Duration: ").size());
            // The counter moves only on errors, so an "info" block between two errors does not
            // shift their codes.
            if (entry.type == QStringLiteral("error") && errors < errorLog.entries.size())
                entry.code = errorLog.entries[errors++].second;
            list.push_back(entry);
        }
        return list;
    }

    void clearShown()
    {
        // Both logs have to be emptied together, since shown() pairs them by position from the
        // start.
        log.clear();
        errorLog.entries.clear();
    }

    static constexpr ChatProvider kProviders[] = {ChatProvider::OpenAI, ChatProvider::Claude, ChatProvider::Gemini,
                                                  ChatProvider::Groq, ChatProvider::Local};

    // Members are built in the order declared and destroyed in reverse, so whatever takes a
    // reference must come after its target: preferences after protector and sleeper, notifications
    // after errorLog.
    std::unique_ptr<platform::CredentialProtector> protector = platform::makePlatformCredentialProtector(root.path());
    RecordingSleeper sleeper;
    storage::PreferencesStore preferences{paths, *protector, sleeper};
    RecordingErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    std::map<ChatProvider, std::unique_ptr<FakeChatServer>> servers;
    FakeEmbeddingServer embeddings{EmbeddingProvider::OpenAI};
    platform::DeploymentSettings chatSettings;
    platform::DeploymentSettings embeddingSettings;
    // Held by pointer because it can only be built in the constructor body, once the fake's
    // address is known. It precedes service, which receives a reference to it and is therefore
    // destroyed first.
    std::unique_ptr<ai::SimilarityService> similarity;
    std::unique_ptr<ai::AIService> service;
    // Being last, it exists before the constructor body runs, so the set-up steps there are
    // captured until the body clears them.
    platform::DebugLogCapture log;
};

// A vector whose cosine similarity to `query` is `score`: `score` times the
// query's direction plus the rest along the part of unit vector `axis` that
// is orthogonal to it.
inline ai::Embedding withScore(const ai::Embedding &query, double score, std::size_t axis)
{
    // Needs a nonzero query that is not parallel to the axis, or a division by zero follows; axis
    // must be below query.size() and score within -1 to 1. For query {3, 4}, score 0.6 and axis 0,
    // unit is {0.6, 0.8}.
    double norm = 0;
    for (double x : query)
        norm += x * x;
    norm = std::sqrt(norm);
    ai::Embedding unit(query.size()), other(query.size(), 0.0);
    for (std::size_t i = 0; i < query.size(); ++i)
        unit[i] = query[i] / norm;
    // Subtracting the projection on unit leaves the orthogonal part: {1, 0} becomes {0.64, -0.48},
    // whose length is 0.8.
    other[axis] = 1.0;
    for (std::size_t i = 0; i < query.size(); ++i)
        other[i] -= unit[axis] * unit[i];
    double otherNorm = 0;
    for (double x : other)
        otherNorm += x * x;
    otherNorm = std::sqrt(otherNorm);
    // The two orthogonal parts have lengths score and sqrt(1 - score²), so the result has length
    // 1. In the example it is {0.36 + 0.64, 0.48 - 0.48} = {1, 0}, whose cosine with {3, 4} is 3 /
    // 5 = 0.6.
    ai::Embedding v(query.size());
    for (std::size_t i = 0; i < query.size(); ++i)
        v[i] = score * unit[i] + std::sqrt(1 - score * score) * other[i] / otherNorm;
    return v;
}

} // namespace folvia::test
