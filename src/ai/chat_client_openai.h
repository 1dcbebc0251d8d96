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

// Chat completions of OpenAI (POST /v1/chat/completions, bearer key). Every
// failure is shown to the user (error, 7 s) and then reaches the caller.
class ChatClientOpenAI final : public CloudChatClient {
public:
    // How long the exchange may go without a byte moving: the wait for the
    // model's answer after the upload, and every pause while it arrives.
    // The small request body needs no separate upload limit.
    static constexpr std::chrono::milliseconds kReceiveTimeout{60'000};

    ChatClientOpenAI(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                     storage::NotificationManager &notifications,
                     std::optional<std::chrono::milliseconds> receiveTimeout = kReceiveTimeout,
                     std::optional<std::chrono::milliseconds> totalTimeout = kCloudChatTotalTimeout);

    // Reasoning models ("o1" anywhere in the name) take the instruction as an
    // assistant message, the integer temperature 1 and max_completion_tokens.
    static nlohmann::ordered_json requestBody(const QString &model, const QString &systemText, const QString &prompt);

    // The user's message for an HTTP error (a refused status or no answer).
    static QString providerErrorMessage(const std::exception &httpError);

    // The model's answer in a successful response; throws AppError when the
    // body holds none.
    static QString answerText(const platform::HttpResponse &response);

protected:
    platform::HttpRequest buildRequest(const ChatCall &asked, const QString &systemText) const override;
    [[noreturn]] void unexpectedStatus(const platform::HttpResponse &response) const override;
    // The model's answer, unchanged.
    QString answerOf(const platform::HttpResponse &response) const override { return answerText(response); }
    void reportFailure(const std::exception_ptr &failure) override;
};

} // namespace folvia::ai
