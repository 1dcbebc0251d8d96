// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client_http.h"

#include <platform/http_client.h>
#include <platform/http_response.h>
#include <storage/preferences_store.h>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

namespace folvia::ai {

// A chat server of the user's own that speaks the OpenAI chat-completions
// API, at the base address stored under local_api_key. It gets a plain
// request: no key, no system instruction, no time-out (local models may be
// slow; cancelling the call aborts it), and the status is judged here rather
// than by the HTTP client. It shows nothing to the user;
// every failure reaches the caller as "Error connecting to local API: " + the
// underlying failure.
class ChatClientLocal final : public HttpChatClient {
public:
    ChatClientLocal(platform::HttpClient &http, storage::PreferencesStore &preferences);

    // The key of the call is not used.
    QCoro::Task<QString> call(ChatCall asked) override;

    // The base address without one trailing "/", then /v1/chat/completions.
    static QUrl chatCompletionsUrl(const QString &baseAddress);
    static nlohmann::ordered_json requestBody(const QString &model, const QString &prompt);
    // JSON is UTF-8 whatever the server declares; another body is read in
    // the charset it declares, UTF-8 when it declares none (or one unknown).
    static QString decodeBody(const platform::HttpResponse &response);

    // The model's answer in a successful response; throws AppError when the
    // body holds none.
    static QString answerText(const platform::HttpResponse &response);

protected:
    // To the stored server address; fails when none is stored.
    QCoro::Task<platform::HttpRequest> requestFor(ChatCall asked) override;
    void checkResponse(const platform::HttpResponse &response) const override;
    QString answerOf(const platform::HttpResponse &response) const override { return answerText(response); }
};

} // namespace folvia::ai
