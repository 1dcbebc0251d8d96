// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client.h"

#include <platform/http_client.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace folvia::ai {

// Groq's OpenAI-compatible chat completions (POST
// /openai/v1/chat/completions, bearer key). Every failure is shown to the
// user (error, 7 s) and then reaches the caller.
class ChatClientGroq final : public ChatClient {
public:
    ChatClientGroq(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                   storage::NotificationManager &notifications,
                   std::optional<std::chrono::milliseconds> totalTimeout = kCloudChatTotalTimeout);

    // The answer without a leading reasoning block (stripThinkTags).
    QCoro::Task<QString> call(ChatCall asked) override;

    static nlohmann::ordered_json requestBody(const QString &model, const QString &systemText, const QString &prompt);

    // The user's message for an HTTP error (a refused status or no answer).
    static QString providerErrorMessage(const std::exception &httpError);

    // The model's answer in a successful response; throws AppError when the
    // body holds none.
    static QString answerText(const platform::HttpResponse &response);

private:
    void reportFailure(const std::exception_ptr &failure);

    platform::HttpClient *m_http;
    QString m_baseUrl;
    storage::PreferencesStore *m_preferences;
    storage::NotificationManager *m_notifications;
    std::optional<std::chrono::milliseconds> m_totalTimeout;
};

// Reasoning models open their answer with "<think>…</think>". Such a text
// becomes what follows the first "</think>", trimmed; any other text (one
// that only later holds "<think>", or never closes it) stays as it is.
QString stripThinkTags(const QString &text);

} // namespace folvia::ai
