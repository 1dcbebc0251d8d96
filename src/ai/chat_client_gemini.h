// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client_http.h"

#include <platform/http_client.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace folvia::ai {

// Google's generateContent (POST /v1/models/{model}:generateContent). The key
// travels in the x-goog-api-key header, never in the address, and the model
// name is one percent-encoded path segment. A call makes up to three
// attempts, one right after the other; every failed attempt is shown to the
// user (error, 7 s) and the last failure reaches the caller.
class ChatClientGemini final : public CloudChatClient {
public:
    static constexpr int kAttempts = 3;

    ChatClientGemini(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                     storage::NotificationManager &notifications,
                     std::optional<std::chrono::milliseconds> totalTimeout = kCloudChatTotalTimeout);

    // The text of the first part of the first candidate, unchanged.
    QCoro::Task<QString> call(ChatCall asked) override;

    static nlohmann::ordered_json requestBody(const QString &systemText, const QString &prompt);
    QUrl generateContentUrl(const QString &model) const;

    // The user's message for a failed attempt (attempt counts from 0), for
    // any failure, not only HTTP errors.
    static QString providerErrorMessage(const std::exception &failure, int attempt);

    // The model's answer in a successful response; throws AppError when the
    // body holds none.
    static QString answerText(const platform::HttpResponse &response);

protected:
    platform::HttpRequest buildRequest(const ChatCall &asked, const QString &systemText) const override;
    [[noreturn]] void unexpectedStatus(const platform::HttpResponse &response) const override;
    QString answerOf(const platform::HttpResponse &response) const override { return answerText(response); }
    // Each attempt shows its own failure (call).
    void reportFailure(const std::exception_ptr &) override {}
};

} // namespace folvia::ai
