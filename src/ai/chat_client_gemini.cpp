// SPDX-License-Identifier: MIT
#include "chat_client_gemini.h"

#include "chat_request.h"

#include <platform/errors.h>
#include <platform/http_errors.h>
#include <platform/redaction.h>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::HttpResponse;

// Sends a prompt to generateContent and tries again when an attempt fails, where
// CloudChatClient::call would make a single exchange. Within each attempt the base class reads the
// system instruction, buildRequest makes the request and answerText picks the text out of a 200
// response. A step that fails throws, so the catch block in call is the one place that decides
// between giving up and going on. That block also shows the failures, which is why reportFailure
// does nothing here.
ChatClientGemini::ChatClientGemini(platform::HttpClient &http, QString baseUrl, storage::PreferencesStore &preferences,
                                   storage::NotificationManager &notifications,
                                   std::optional<std::chrono::milliseconds> totalTimeout)
    : CloudChatClient(http, std::move(baseUrl), preferences, notifications, ChatLimits{totalTimeout, std::nullopt})
{
}

ordered_json ChatClientGemini::requestBody(const QString &systemText, const QString &prompt)
{
    ordered_json body;
    // The system text has no field of its own in this body; it goes before the prompt with a blank
    // line between, so "Be brief" and "Hi" are sent as "Be brief\n\nHi".
    const QString text = systemText + QStringLiteral("\n\n") + prompt;
    // The result is [{"parts":[{"text":"..."}]}]: both lists need array(), as each holds a single
    // object.
    body["contents"] = ordered_json::array({{{"parts", ordered_json::array({{{"text", text.toStdString()}}})}}});
    body["generationConfig"] = {{"temperature", 0.7}};
    return body;
}

// A model named "a/b" goes in as "a%2Fb". Percent-encoding yields ASCII only, so fromLatin1 loses
// nothing.
QUrl ChatClientGemini::generateContentUrl(const QString &model) const
{
    // Encoded, a "/", "?" or "#" in the name cannot reach another path or a query.
    return QUrl(baseUrl() + QStringLiteral("/v1/models/") + QString::fromLatin1(QUrl::toPercentEncoding(model)) +
                QStringLiteral(":generateContent"));
}

QString ChatClientGemini::providerErrorMessage(const std::exception &failure, int attempt)
{
    // Failures of every kind come here, so the response is looked up only once the failure is
    // known to be an HTTP error; for the others the switch runs on 0 and falls to the general
    // text.
    const HttpResponse *response = isHttpError(failure) ? responseOf(failure) : nullptr;
    switch (response ? response->status : 0) {
    case 401:
        return QStringLiteral("Invalid Gemini API key. Please check your settings.");
    case 429:
        return QStringLiteral("Gemini rate limit exceeded. Please wait a moment and try again.");
    case 503:
        // attempt counts from 0 but the user reads from 1: attempt 0 gives "(Attempt 1/3)".
        return QStringLiteral("Gemini service is temporarily unavailable (Attempt %1/%2)")
            .arg(attempt + 1)
            .arg(kAttempts);
    default:
        break;
    }
    return QStringLiteral("Gemini API Error: ") + cutBeforeFirstFullStop(platform::printable(failure));
}

QString ChatClientGemini::answerText(const HttpResponse &response)
{
    return answerTextAt(answerBody(response), {"candidates", 0, "content", "parts", 0, "text"});
}

QCoro::Task<QString> ChatClientGemini::call(ChatCall asked)
{
    // This override bypasses CloudChatClient::call, so it has to register the key itself, before
    // any attempt can fail and have its text shown.
    platform::registerSecret(asked.apiKey);
    // The loop has no condition of its own: it ends with co_return on success or with a rethrow
    // from the catch block.
    for (int index = 0;; ++index) {
        try {
            // Each attempt reads the system instruction again: the settings
            // may change while the attempts run.
            auto exchanging = exchange(asked);
            QString answer = co_await std::move(exchanging);
            co_return answer;
        } catch (...) {
            // Kept so that the same exception can still be passed on after the inner try has
            // looked at it.
            const std::exception_ptr failure = std::current_exception();
            // A cancelled call was given up on purpose: no retry, nothing shown.
            if (asked.cancellation.isCancelled())
                std::rethrow_exception(failure);
            QString message;
            // Stays in use only when the thrown object is not a std::exception; otherwise
            // failureCodeOf replaces it.
            QString code = QString::fromUtf16(kUnknownErrorCode);
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                message = providerErrorMessage(error, index);
                code = failureCodeOf(error);
            } catch (...) {
                message = QStringLiteral("Gemini API Error: ") + platform::printable(failure);
            }
            // Shown before the test for the last attempt, so the final failure is shown too. With
            // kAttempts at 3, index 2 rethrows (2 + 1 >= 3), while 0 and 1 leave the catch block
            // and start the next attempt.
            showProviderFailure(notifications(), message, code);
            if (index + 1 >= kAttempts)
                std::rethrow_exception(failure);
        }
    }
}

platform::HttpRequest ChatClientGemini::buildRequest(const ChatCall &asked, const QString &systemText) const
{
    platform::HttpHeaders headers{{QByteArrayLiteral("x-goog-api-key"), asked.apiKey.toUtf8()}};
    return chatPost(generateContentUrl(asked.model), requestBody(systemText, asked.prompt), std::move(headers), asked,
                    limits());
}

void ChatClientGemini::unexpectedStatus(const HttpResponse &response) const
{
    // Nothing is shown here, because call shows whatever an attempt throws; a notification here
    // would tell the user twice.
    throw platform::HttpStatusError(response, QStringLiteral("Unexpected status code: %1").arg(response.status));
}

} // namespace folvia::ai
