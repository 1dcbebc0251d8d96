// SPDX-License-Identifier: MIT
#include "chat_client_groq.h"

#include "chat_request.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/text.h>

#include <QUrl>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::HttpResponse;

// Asks Groq's chat completions endpoint and removes the reasoning that some models put before
// their answer. CloudChatClient::call drives the steps: buildRequest puts the system text and the
// prompt into one POST, and answerText passes the reply of a 200 response through stripThinkTags.
// For a status other than 200 that the HTTP client accepted, unexpectedStatus shows a message and
// throws. Every failure of a call that was not cancelled goes through reportFailure, which
// supplies providerErrorMessage for the wording.
QString stripThinkTags(const QString &text)
{
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    // The text is not trimmed first, so even a space or a line break before the tag leaves the
    // whole answer as it is.
    if (!text.startsWith(open))
        return text;
    // The search stops at the first closing tag: "<think>a</think>b</think>" leaves "b</think>".
    const qsizetype end = text.indexOf(close);
    if (end < 0)
        return text;
    // For "<think>x</think>\n\nHi" end is 8 and the tag has 8 characters, so the text from 16 on
    // is kept and trimmed to "Hi". When nothing follows the tag, the result is empty.
    return platform::trimmed(text.mid(end + close.size()));
}

ChatClientGroq::ChatClientGroq(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                               storage::NotificationManager &notifications,
                               std::optional<std::chrono::milliseconds> totalTimeout)
    : CloudChatClient(http, std::move(baseUrl), preferences, notifications, ChatLimits{totalTimeout, std::nullopt})
{
}

ordered_json ChatClientGroq::requestBody(const QString &model, const QString &systemText, const QString &prompt)
{
    ordered_json body;
    body["model"] = model.toStdString();
    // The system text goes first, as a message of its own, and is sent even when it is empty.
    body["messages"] = ordered_json::array({
        {{"role", "system"}, {"content", systemText.toStdString()}},
        {{"role", "user"}, {"content", prompt.toStdString()}},
    });
    body["temperature"] = 0.7;
    return body;
}

QString ChatClientGroq::providerErrorMessage(const std::exception &httpError)
{
    const HttpResponse *response = responseOf(httpError);
    switch (response ? response->status : 0) {
    case 401:
        return QStringLiteral("Invalid Groq API key. Please check your settings.");
    case 429:
        // response cannot be null here, since the 429 was read from it. The header's value goes
        // into the sentence as received: "12" gives "Please wait 12 seconds".
        if (const std::optional<QByteArray> wait = response->header("retry-after"))
            return QStringLiteral("Groq: Too Many Requests. Please wait ") + QString::fromUtf8(*wait) +
                   QStringLiteral(" seconds and try again.");
        return QStringLiteral("Rate limit alert. Please wait a few seconds and try again.");
    case 503:
        return QStringLiteral("Groq service is temporarily unavailable. Please try again later.");
    default:
        break;
    }
    const std::optional<ordered_json> fromBody = response ? bodyErrorMessage(*response) : std::nullopt;
    // A message that is present but not a string is logged by its JSON type alone, such as
    // "object", and the user gets a fixed text. Past this point fromBody, when set, holds a
    // string, which the get below relies on.
    if (fromBody && !fromBody->is_string()) {
        platform::debugLog(QStringLiteral("Unexpected error message format from Groq API: ") +
                           QString::fromLatin1(fromBody->type_name()));
        return QStringLiteral("Groq API Error: Unknown error");
    }
    const QString message = fromBody ? QString::fromStdString(fromBody->get<std::string>()) : ownMessageOf(httpError);
    // Logged before the cut, so the log can hold more of the message than the user sees.
    platform::debugLog(QStringLiteral("Groq API Error: ") + platform::loggedValue(message));
    return QStringLiteral("Groq API Error: ") + cutBeforeFirstFullStop(message);
}

QString ChatClientGroq::answerText(const HttpResponse &response)
{
    return stripThinkTags(chatCompletionAnswer(answerBody(response)));
}

platform::HttpRequest ChatClientGroq::buildRequest(const ChatCall &asked, const QString &systemText) const
{
    const QUrl url(baseUrl() + QStringLiteral("/openai/v1/chat/completions"));
    platform::HttpHeaders headers{{QByteArrayLiteral("Authorization"), "Bearer " + asked.apiKey.toUtf8()}};
    return chatPost(url, requestBody(asked.model, systemText, asked.prompt), std::move(headers), asked, limits());
}

void ChatClientGroq::unexpectedStatus(const HttpResponse &response) const
{
    const QString text = QStringLiteral("Groq API error: ") + unexpectedStatusText(response);
    showProviderFailure(notifications(), text, QString::number(response.status));
    // The HttpStatusError is made only for its excerpt of the body, which goes to the log; what
    // the caller gets is the AppError below.
    platform::debugLog(QStringLiteral("&&&&& error: ") + platform::HttpStatusError(response).bodyExcerpt());
    throw platform::AppError(text);
}

void ChatClientGroq::reportFailure(const std::exception_ptr &failure)
{
    reportProviderFailure(notifications(), failure, QStringLiteral("Groq API Error: "), &providerErrorMessage);
}

} // namespace folvia::ai
