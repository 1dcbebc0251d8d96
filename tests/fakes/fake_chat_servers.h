// SPDX-License-Identifier: MIT
#pragma once

#include "fake_http_server.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace folvia::test {

// The chat providers the fakes speak for.
enum class ChatProvider { OpenAI, Claude, Gemini, Groq, Local };

// The provider name the AI service dispatches on: "OpenAI", "Claude",
// "Gemini", "Groq", "Local".
QString chatProviderName(ChatProvider provider);

// What a scripted request gets instead of the usual answer.
enum class ChatFault {
    BadRequest,       // 400, the provider's error body
    Unauthorized,     // 401
    Forbidden,        // 403
    NotFound,         // 404
    RateLimited,      // 429 without any retry hint
    RateLimitedRetry, // 429 with "retry-after: 20" (and the provider's reset headers)
    ServerError,      // 500
    Unavailable,      // 503
    GatewayPage,      // 502 with an HTML page, as a proxy in front would send
    Accepted,         // 202 with the usual answer body
    NotJson,          // 200 with an HTML page
    NoAnswer,         // 200 with JSON that lacks the answer field
    Dropped,          // the connection closes without an answer
    DroppedMidBody,   // headers and half the answer, then the connection closes
};

// One chat provider's API on 127.0.0.1, speaking its documented request and
// answer bodies:
//   OpenAI  POST /v1/chat/completions, "Authorization: Bearer KEY",
//           {"model", "messages": [{"role", "content"}...], ...}
//           -> {"id", "object": "chat.completion", "created", "model",
//               "choices": [{"index", "message": {"role", "content"}, "finish_reason"}], "usage"}
//           errors {"error": {"message", "type", "param", "code"}}
//   Groq    POST /openai/v1/chat/completions, the same bodies as OpenAI
//           errors {"error": {"message", "type", "code"}}
//   Claude  POST /v1/messages, "x-api-key: KEY", "anthropic-version",
//           {"model", "messages", "max_tokens", ["system"], ...}
//           -> {"id", "type": "message", "role", "model", "content": [{"type": "text", "text"}],
//               "stop_reason", "stop_sequence", "usage"}
//           errors {"type": "error", "error": {"type", "message"}}
//   Gemini  POST /v1/models/{model}:generateContent, "x-goog-api-key: KEY"
//           (a key in the query is refused), {"contents": [{"parts": [{"text"}]}], ...}
//           -> {"candidates": [{"content": {"parts": [{"text"}], "role": "model"},
//               "finishReason", "index"}], "usageMetadata", "modelVersion"}
//           errors {"error": {"code", "message", "status"}}
//   Local   POST /v1/chat/completions as OpenAI, no key; GET /v1/models
//           -> {"object": "list", "data": [{"id", "object": "model", "owned_by"}...]}
// A request without the server's key, or without the fields the provider
// requires, gets the provider's 401 or 400. Every answer's text is the reply
// set with setReply. Scripted responses answer the next chat requests in
// order; every request is recorded with its raw body.
class FakeChatServer {
public:
    static inline const QString kDefaultKey = QStringLiteral("fake-chat-key-0123456789abcdef");
    static inline const QString kDefaultReply = QStringLiteral("Fake answer");
    static inline const QByteArray kRetryAfter = QByteArrayLiteral("20");

    explicit FakeChatServer(ChatProvider provider, QString apiKey = kDefaultKey);

    ChatProvider provider() const { return m_provider; }
    QString apiKey() const { return m_apiKey; }
    QUrl baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }

    // The text of every later answer.
    void setReply(QString text);
    // Local only: the Content-Type of later answers ("application/json" by default).
    void setReplyContentType(QByteArray contentType);
    // Local only: the ids /v1/models lists, as JSON values (strings, numbers, null).
    void setLocalModels(nlohmann::ordered_json ids);

    // The next `times` chat requests get the fault.
    void failNext(ChatFault fault, int times = 1);
    // The next chat request gets exactly this answer.
    void answerNext(FakeResponse response);
    // The next chat request waits at the returned gate before it is answered.
    std::shared_ptr<FakeGate> holdNext();
    // The next chat request is answered as usual after the delay.
    void delayNext(std::chrono::milliseconds delay);

    std::vector<RecordedRequest> requests() const { return m_http.requests(); }
    int requestCount() const { return m_http.requestCount(); }
    std::optional<RecordedRequest> lastRequest() const { return m_http.lastRequest(); }

    // The path of the chat requests; for Gemini the path for this model.
    QString chatPath(const QString &model = QString()) const;

    static int statusOf(ChatFault fault);
    // The "message" the provider's error body for the fault holds.
    static QString errorMessageOf(ChatProvider provider, ChatFault fault);
    // The page of ChatFault::GatewayPage.
    static QByteArray gatewayPage();
    // The provider's success body with the text.
    static nlohmann::ordered_json answerBody(ChatProvider provider, const QString &model, const QString &text);

private:
    struct Script {
        std::optional<ChatFault> fault;
        std::optional<FakeResponse> response;
        std::shared_ptr<FakeGate> gate;
        std::chrono::milliseconds delay{0};
    };

    FakeResponse answer(const RecordedRequest &request);
    FakeResponse faultAnswer(ChatFault fault, const QString &model) const;
    FakeResponse errorAnswer(int status, const QString &message) const;
    FakeResponse replyAnswer(const QString &model) const;
    std::optional<FakeResponse> refusal(const RecordedRequest &request, const nlohmann::ordered_json &body) const;
    QString modelOf(const RecordedRequest &request, const nlohmann::ordered_json &body) const;

    ChatProvider m_provider;
    QString m_apiKey;
    FakeHttpServer m_http;

    mutable std::mutex m_mutex; // the handlers run on the server's threads
    std::deque<Script> m_scripts;
    QString m_reply = kDefaultReply;
    QByteArray m_replyContentType = QByteArrayLiteral("application/json");
    nlohmann::ordered_json m_localModels = nlohmann::ordered_json::array({"llama3.2:3b", "qwen2.5:7b"});
};

} // namespace folvia::test
