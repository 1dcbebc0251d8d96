// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client.h"
#include "chat_request.h"

#include <platform/http_client.h>
#include <platform/http_request.h>
#include <platform/http_response.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

namespace folvia::ai {

// What every chat client does with HTTP: one request made for the call,
// sent within the client's limits, its response checked and its answer
// read. The provider says how each step goes.
class HttpChatClient : public ChatClient {
protected:
    HttpChatClient(platform::HttpClient &http, storage::PreferencesStore &preferences, ChatLimits limits);

    // One exchange: the request, the response, its check and the answer.
    // Failures are passed on as they come.
    QCoro::Task<QString> exchange(ChatCall asked);

    virtual QCoro::Task<platform::HttpRequest> requestFor(ChatCall asked) = 0;
    // Throws when the response holds no answer.
    virtual void checkResponse(const platform::HttpResponse &response) const = 0;
    virtual QString answerOf(const platform::HttpResponse &response) const = 0;

    storage::PreferencesStore &preferences() const { return *m_preferences; }
    const ChatLimits &limits() const { return m_limits; }

private:
    platform::HttpClient *m_http;
    storage::PreferencesStore *m_preferences;
    ChatLimits m_limits;
};

// A provider on the network behind a key: the stored system instruction
// goes with every prompt, the key is kept out of every log, a status other
// than 200 fails, and a failed call is shown to the user (unless it was
// cancelled) before it reaches the caller.
class CloudChatClient : public HttpChatClient {
public:
    QCoro::Task<QString> call(ChatCall asked) override;

protected:
    CloudChatClient(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                    storage::NotificationManager &notifications, ChatLimits limits);

    // The request for the prompt with the system instruction as stored now.
    virtual platform::HttpRequest buildRequest(const ChatCall &asked, const QString &systemText) const = 0;
    // A response the HTTP client let through with another status than 200.
    [[noreturn]] virtual void unexpectedStatus(const platform::HttpResponse &response) const = 0;
    virtual void reportFailure(const std::exception_ptr &failure) = 0;

    QCoro::Task<platform::HttpRequest> requestFor(ChatCall asked) override;
    void checkResponse(const platform::HttpResponse &response) const override;

    const QString &baseUrl() const { return m_baseUrl; }
    storage::NotificationManager &notifications() const { return *m_notifications; }

private:
    QString m_baseUrl;
    storage::NotificationManager *m_notifications;
};

} // namespace folvia::ai
