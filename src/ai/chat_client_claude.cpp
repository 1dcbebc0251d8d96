// SPDX-License-Identifier: MIT
#include "chat_client_claude.h"

#include "chat_request.h"

#include <platform/errors.h>

#include <QUrl>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::HttpResponse;

// Turns one prompt into a POST to /v1/messages and reads the answer or the failure back;
// CloudChatClient::call drives these steps. The base class reads the stored system instruction and
// hands it to buildRequest, which joins the address, the headers and the JSON from requestBody. A
// 200 response goes to answerText, while another status that the HTTP client let through goes to
// unexpectedStatus, which shows a message and throws. Whatever is thrown on the way then reaches
// reportFailure, unless the call was cancelled.
ChatClientClaude::ChatClientClaude(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                                   storage::NotificationManager &notifications,
                                   std::optional<std::chrono::milliseconds> totalTimeout)
    : CloudChatClient(http, std::move(baseUrl), preferences, notifications, ChatLimits{totalTimeout, std::nullopt})
{
}

ordered_json ChatClientClaude::requestBody(const QString &model, const QString &systemText, const QString &prompt)
{
    ordered_json body;
    body["model"] = model.toStdString();
    // array() keeps the outer level a list although it holds one message; the braces inside it, a
    // list of key and value pairs, become an object.
    body["messages"] = ordered_json::array({{{"role", "user"}, {"content", prompt.toStdString()}}});
    body["temperature"] = 0.7;
    body["max_tokens"] = 4096;
    // The system text is a field of the body itself, not a message with a role, so messages holds
    // the user's turn only.
    body["system"] = systemText.toStdString();
    return body;
}

QString ChatClientClaude::providerErrorMessage(const std::exception &httpError)
{
    const HttpResponse *response = responseOf(httpError);
    // Without a response the switch runs on 0, which matches no case, so a failed connection gets
    // the general text below.
    switch (response ? response->status : 0) {
    case 401:
        return QStringLiteral("Invalid Claude API key. Please check your settings.");
    case 429:
        return QStringLiteral("Claude rate limit exceeded. Please wait a moment and try again.");
    case 503:
        return QStringLiteral("Claude service is temporarily unavailable. Please try again later.");
    default:
        break;
    }
    QString message;
    // The provider's own words come first, but only as a JSON string: get<std::string>() would
    // throw on another type, so such a message falls back to ownMessageOf.
    const std::optional<ordered_json> fromBody = response ? bodyErrorMessage(*response) : std::nullopt;
    if (fromBody && fromBody->is_string())
        message = QString::fromStdString(fromBody->get<std::string>());
    else
        message = ownMessageOf(httpError);
    // Either source may be empty, which would leave the prefix with nothing after it.
    if (message.isEmpty())
        message = QStringLiteral("Unknown error");
    return QStringLiteral("Claude API Error: ") + cutBeforeFirstFullStop(message);
}

QString ChatClientClaude::answerText(const HttpResponse &response)
{
    return answerTextAt(answerBody(response), {"content", 0, "text"});
}

platform::HttpRequest ChatClientClaude::buildRequest(const ChatCall &asked, const QString &systemText) const
{
    // The path brings its own leading "/", so the base URL is expected without a trailing one.
    const QUrl url(baseUrl() + QStringLiteral("/v1/messages"));
    platform::HttpHeaders headers{
        {QByteArrayLiteral("x-api-key"), asked.apiKey.toUtf8()},
        {QByteArrayLiteral("anthropic-version"), QByteArray(kApiVersion)},
        {QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")},
    };
    return chatPost(url, requestBody(asked.model, systemText, asked.prompt), std::move(headers), asked, limits());
}

void ChatClientClaude::unexpectedStatus(const HttpResponse &response) const
{
    const QString text = QStringLiteral("Claude API error: ") + unexpectedStatusText(response);
    showProviderFailure(notifications(), text, QString::number(response.status));
    throw platform::AppError(text);
}

void ChatClientClaude::reportFailure(const std::exception_ptr &failure)
{
    reportProviderFailure(notifications(), failure, QStringLiteral("Claude API Error: "), &providerErrorMessage);
}

} // namespace folvia::ai
