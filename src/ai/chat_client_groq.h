// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client_http.h"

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
class ChatClientGroq final : public CloudChatClient {
public:
    ChatClientGroq(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                   storage::NotificationManager &notifications,
                   std::optional<std::chrono::milliseconds> totalTimeout = kCloudChatTotalTimeout);

    static nlohmann::ordered_json requestBody(const QString &model, const QString &systemText, const QString &prompt);

    // The user's message for an HTTP error (a refused status or no answer).
    static QString providerErrorMessage(const std::exception &httpError);

    // The model's answer in a successful response; throws AppError when the
    // body holds none.
    static QString answerText(const platform::HttpResponse &response);

protected:
    platform::HttpRequest buildRequest(const ChatCall &asked, const QString &systemText) const override;
    [[noreturn]] void unexpectedStatus(const platform::HttpResponse &response) const override;
    // The answer without a leading reasoning block (stripThinkTags).
    QString answerOf(const platform::HttpResponse &response) const override { return answerText(response); }
    void reportFailure(const std::exception_ptr &failure) override;
};

// Reasoning models open their answer with "<think>…</think>". Such a text
// becomes what follows the first "</think>", trimmed; any other text (one
// that only later holds "<think>", or never closes it) stays as it is.
QString stripThinkTags(const QString &text);

} // namespace folvia::ai
