// SPDX-License-Identifier: MIT
#include "chat_client_openai.h"

#include "chat_request.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/text.h>

#include <QUrl>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::HttpResponse;

// Sends a prompt to the chat completions endpoint with a body shaped by the model's name, under
// both a total and a receive time-out. CloudChatClient::call drives the steps, from buildRequest
// to answerText, and hands failures to reportFailure, which logs details before the user's text is
// chosen. ChatLimits takes the total limit first, the reverse of this constructor's order; both
// have the same type, so a swap would compile unnoticed.
ChatClientOpenAI::ChatClientOpenAI(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                                   storage::NotificationManager &notifications,
                                   std::optional<std::chrono::milliseconds> receiveTimeout,
                                   std::optional<std::chrono::milliseconds> totalTimeout)
    : CloudChatClient(http, std::move(baseUrl), preferences, notifications, ChatLimits{totalTimeout, receiveTimeout})
{
}

ordered_json ChatClientOpenAI::requestBody(const QString &model, const QString &systemText, const QString &prompt)
{
    // A plain, case-sensitive search anywhere in the name: "o1" and "o1-mini" match, "gpt-4o" does
    // not.
    const bool reasoning = model.contains(QStringLiteral("o1"));
    ordered_json body;
    body["model"] = model.toStdString();
    // The system text stays in first place for every model; only its role changes.
    body["messages"] = ordered_json::array({
        {{"role", reasoning ? "assistant" : "system"}, {"content", systemText.toStdString()}},
        {{"role", "user"}, {"content", prompt.toStdString()}},
    });
    // The limit of 4096 tokens applies either way but under a different field name, and a body
    // never holds both names. The temperature is fixed at 1 in this branch.
    if (reasoning) {
        body["temperature"] = 1;
        body["max_completion_tokens"] = 4096;
    } else {
        body["temperature"] = 0.7;
        body["max_tokens"] = 4096;
    }
    return body;
}

QString ChatClientOpenAI::providerErrorMessage(const std::exception &httpError)
{
    const HttpResponse *response = responseOf(httpError);
    switch (response ? response->status : 0) {
    case 401:
        return QStringLiteral("Invalid OpenAI API key. Please check your settings.");
    case 429:
        return QStringLiteral("OpenAI rate limit exceeded. Please wait a moment and try again.");
    case 503:
        return QStringLiteral("OpenAI service is temporarily unavailable. Please try again later.");
    default:
        break;
    }
    // The provider's own message is returned whole apart from trimming, with no prefix and no cut
    // at a full stop. A message that is missing or not a string falls through to the general text.
    if (response) {
        const std::optional<ordered_json> message = bodyErrorMessage(*response);
        if (message && message->is_string())
            return platform::trimmed(QString::fromStdString(message->get<std::string>()));
    }
    QString text = QStringLiteral("OpenAI API error");
    // A 500 without a usable message gives "OpenAI API error (code 500)"; with no response at all
    // the code is left out.
    if (response && response->status > 0)
        text += QStringLiteral(" (code %1)").arg(response->status);
    return text;
}

QString ChatClientOpenAI::answerText(const HttpResponse &response)
{
    return chatCompletionAnswer(answerBody(response));
}

platform::HttpRequest ChatClientOpenAI::buildRequest(const ChatCall &asked, const QString &systemText) const
{
    const QUrl url(baseUrl() + QStringLiteral("/v1/chat/completions"));
    platform::HttpHeaders headers{{QByteArrayLiteral("Authorization"), "Bearer " + asked.apiKey.toUtf8()}};
    return chatPost(url, requestBody(asked.model, systemText, asked.prompt), std::move(headers), asked, limits());
}

void ChatClientOpenAI::unexpectedStatus(const HttpResponse &response) const
{
    const QString text = unexpectedStatusText(response);
    platform::debugLog(QStringLiteral("&&&&& error: ") + text);
    // The prefix is for the notification only; the AppError carries the bare text.
    showProviderFailure(notifications(), QStringLiteral("OpenAI API Error: ") + text, QString::number(response.status));
    throw platform::AppError(text);
}

void ChatClientOpenAI::reportFailure(const std::exception_ptr &failure)
{
    // The lambda wraps providerErrorMessage to log ownMessageOf(error) first. The two can differ,
    // since the user's text may be a fixed sentence or come from the response body.
    reportProviderFailure(notifications(), failure, QStringLiteral("OpenAI API Error: "),
                          [](const std::exception &error) {
                              platform::debugLog(QStringLiteral("\n=== API Error ==="));
                              platform::debugLog(QStringLiteral("Error Message: ") + ownMessageOf(error));
                              platform::debugLog(QStringLiteral("=== End OpenAI Error ===\n"));
                              return providerErrorMessage(error);
                          });
}

} // namespace folvia::ai
