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

// Anthropic's messages API (POST /v1/messages, x-api-key). Every failure is
// shown to the user (error, 7 s) and then reaches the caller.
class ChatClientClaude final : public CloudChatClient {
public:
    static constexpr auto kApiVersion = "2023-06-01";

    ChatClientClaude(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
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
    // The text of the answer's first content block, unchanged.
    QString answerOf(const platform::HttpResponse &response) const override { return answerText(response); }
    void reportFailure(const std::exception_ptr &failure) override;
};

} // namespace folvia::ai
