// SPDX-License-Identifier: MIT
#include "chat_client_http.h"

#include <platform/redaction.h>

namespace folvia::ai {

// Runs the sequence that the chat clients share: make the request, send it, check the response,
// read the answer. A step that fails throws and so skips the rest. CloudChatClient fills in the
// request and the check for providers with a key, and its call wraps the exchange to report a
// failure before passing it on. The HTTP client, the preferences and the notifications are held by
// pointer and not owned, so they must outlive the chat client.
HttpChatClient::HttpChatClient(platform::HttpClient &http, storage::PreferencesStore &preferences, ChatLimits limits)
    : m_http(&http), m_preferences(&preferences), m_limits(limits)
{
}

QCoro::Task<QString> HttpChatClient::exchange(ChatCall asked)
{
    auto building = requestFor(asked);
    platform::HttpRequest request = co_await std::move(building);
    auto sending = m_http->send(std::move(request));
    const platform::HttpResponse response = co_await std::move(sending);
    // The check has to come first, as answerOf expects a response that succeeded.
    checkResponse(response);
    QString answer = answerOf(response);
    co_return answer;
}

CloudChatClient::CloudChatClient(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                                 storage::NotificationManager &notifications, ChatLimits limits)
    : HttpChatClient(http, preferences, limits), m_baseUrl(std::move(baseUrl)), m_notifications(&notifications)
{
}

QCoro::Task<platform::HttpRequest> CloudChatClient::requestFor(ChatCall asked)
{
    // Read for every request: the settings may change between calls.
    const QString systemText = co_await readSystemInstructions(preferences());
    co_return buildRequest(asked, systemText);
}

void CloudChatClient::checkResponse(const platform::HttpResponse &response) const
{
    // ensureSuccess does not insist on 200, so the second test catches the statuses it lets
    // through before their body is read as an answer.
    response.ensureSuccess();
    if (response.status != 200)
        unexpectedStatus(response);
}

QCoro::Task<QString> CloudChatClient::call(ChatCall asked)
{
    // Done before the exchange, so that the key is already registered when a failure is reported.
    platform::registerSecret(asked.apiKey);
    try {
        auto exchanging = exchange(asked);
        QString answer = co_await std::move(exchanging);
        co_return answer;
    } catch (...) {
        // A cancelled call was given up on purpose: nothing to tell the user.
        if (!asked.cancellation.isCancelled())
            reportFailure(std::current_exception());
        // Passes on the original exception, not a copy or a wrapper, so callers can still tell
        // failures apart by type.
        throw;
    }
}

} // namespace folvia::ai
