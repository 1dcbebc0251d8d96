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

// Anthropic's messages API (POST /v1/messages, x-api-key). Every failure is
// shown to the user (error, 7 s) and then reaches the caller.
class ChatClientClaude final : public ChatClient {
public:
    static constexpr auto kApiVersion = "2023-06-01";

    ChatClientClaude(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                     storage::NotificationManager &notifications,
                     std::optional<std::chrono::milliseconds> totalTimeout = kCloudChatTotalTimeout);

    // The text of the answer's first content block, unchanged.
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

} // namespace folvia::ai
