// SPDX-License-Identifier: MIT
#include "chat_request.h"

#include <platform/errors.h>
#include <platform/http_errors.h>
#include <storage/preference_keys.h>

namespace folvia::ai {

using nlohmann::ordered_json;
using platform::AppError;
using platform::HttpResponse;

// Supplies the steps that surround one provider call. On the way out, the stored instruction is
// read and chatPost packs body, headers, limits and cancellation into a request. On the way back,
// answerBody parses the response and answerTextAt walks to the text, both throwing AppError when
// that is impossible. When a call fails, reportProviderFailure sorts the exception with
// isHttpError and shows it with a code from failureCodeOf. The functions keep no state between
// calls.
QCoro::Task<QString> readSystemInstructions(storage::PreferencesStore &preferences)
{
    const QString key = storage::prefs::kAiSystemInstructions.key();
    const std::optional<QString> stored = co_await preferences.getString(key);
    QString instructions = stored.value_or(QString::fromUtf16(kDefaultSystemInstructions));
    co_return instructions;
}

platform::HttpRequest chatPost(QUrl url, const ordered_json &body, platform::HttpHeaders headers, const ChatCall &asked,
                               const ChatLimits &limits)
{
    platform::HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = std::move(url);
    request.headers = std::move(headers);
    if (!platform::findHeader(request.headers, "Content-Type"))
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = platform::jsonBytes(body);
    // One request can carry both limits only in the inactivity form: with 60 s of silence and a
    // total of 300 s, timeout is 60 s and totalTimeout 300 s. Without a silence limit the total
    // moves into timeout itself, and the mode has to change with it, or it would be measured as a
    // pause.
    if (limits.silence) {
        request.timeout = limits.silence;
        request.timeoutMode = platform::TimeoutMode::Inactivity;
        request.totalTimeout = limits.total;
    } else {
        request.timeout = limits.total;
        request.timeoutMode = platform::TimeoutMode::Total;
    }
    request.cancellation = asked.cancellation;
    return request;
}

bool isHttpError(const std::exception &error)
{
    return dynamic_cast<const platform::HttpStatusError *>(&error) != nullptr ||
           dynamic_cast<const platform::HttpTransportError *>(&error) != nullptr;
}

// The pointer leads into the exception object, so it may be used only while that exception is
// alive.
const HttpResponse *responseOf(const std::exception &error)
{
    if (auto *status = dynamic_cast<const platform::HttpStatusError *>(&error))
        return &status->response();
    return nullptr;
}

QString failureCodeOf(const std::exception &error)
{
    const HttpResponse *response = responseOf(error);
    // A carried response with status 0 or below is treated like no response, so such a number does
    // not appear as a code.
    if (!response || response->status <= 0)
        return QString::fromUtf16(kUnknownErrorCode);
    return QString::number(response->status);
}

QString ownMessageOf(const std::exception &error)
{
    if (auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

QString cutBeforeFirstFullStop(const QString &text)
{
    // A "." inside a version number, model name or address ("llama-3.1",
    // "models/gemini-2.5-pro") ends no sentence.
    for (qsizetype stop = text.indexOf(QLatin1Char('.')); stop >= 0; stop = text.indexOf(QLatin1Char('.'), stop + 1)) {
        // "Limit reached for llama-3.1. Try later" passes the stop before "1" and is cut at the
        // one before the blank, giving "Limit reached for llama-3.1". The size test comes first so
        // that at() is not called past the end.
        if (stop + 1 == text.size() || text.at(stop + 1).isSpace())
            return text.left(stop);
    }
    return text;
}

std::optional<ordered_json> bodyErrorMessage(const HttpResponse &response)
{
    const std::optional<ordered_json> body = response.json();
    if (!body || !body->is_object())
        return std::nullopt;
    const auto error = body->find("error");
    if (error == body->end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || message->is_null())
        return std::nullopt;
    // Returned as a copy, because the parsed body it sits in ends with this function.
    return *message;
}

QString unexpectedStatusText(const HttpResponse &response)
{
    // The same excerpt rule as every HTTP failure text: a long body would
    // flood the notification and the error log.
    const platform::HttpStatusError error(response);
    return QString::number(response.status) + QStringLiteral("\nResponse: ") + error.bodyExcerpt();
}

ordered_json answerBody(const HttpResponse &response)
{
    std::optional<ordered_json> body = response.json();
    if (!body)
        throw AppError(QStringLiteral("Invalid response: the body is not JSON"));
    return std::move(*body);
}

QString answerTextAt(const ordered_json &body, std::initializer_list<AnswerPathStep> path)
{
    const ordered_json *value = &body;
    QString pointer;
    bool found = true;
    // A miss does not end the loop: the remaining steps still extend the pointer, so the error
    // names the full path, not just the part that was reached.
    for (const AnswerPathStep &step : path) {
        if (step.key) {
            pointer += QLatin1Char('/') + QString::fromLatin1(step.key);
            if (!found || !value->is_object()) {
                found = false;
                continue;
            }
            const auto member = value->find(step.key);
            if (member == value->end()) {
                found = false;
                continue;
            }
            value = &*member;
        } else {
            pointer += QLatin1Char('/') + QString::number(step.index);
            // An empty array fails here for index 0, since 0 <= 0, which keeps at() below from
            // throwing its own exception.
            if (!found || !value->is_array() || value->size() <= step.index) {
                found = false;
                continue;
            }
            value = &value->at(step.index);
        }
    }
    if (!found || !value->is_string())
        throw AppError(QStringLiteral("Invalid response: no text at ") + pointer);
    return QString::fromStdString(value->get<std::string>());
}

QString chatCompletionAnswer(const ordered_json &body)
{
    // The literal 0 selects the int constructor of AnswerPathStep, an exact match, and so means
    // the first element, not a null key.
    return answerTextAt(body, {"choices", 0, "message", "content"});
}

void showProviderFailure(storage::NotificationManager &notifications, const QString &message, const QString &code)
{
    notifications.show(message, storage::NotificationType::error, kProviderFailureDuration, code);
}

void reportProviderFailure(storage::NotificationManager &notifications, const std::exception_ptr &failure,
                           const QString &otherPrefix,
                           const std::function<QString(const std::exception &)> &httpErrorMessage)
{
    try {
        // The failure must hold an exception, as rethrowing an empty exception_ptr is undefined.
        // It is rethrown just to learn its type and ends in the handlers here, so a caller that
        // wants to pass it on has to do so itself.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        if (isHttpError(error)) {
            showProviderFailure(notifications, httpErrorMessage(error), failureCodeOf(error));
            return;
        }
        showProviderFailure(notifications, otherPrefix + platform::printable(error),
                            QString::fromUtf16(kUnknownErrorCode));
    } catch (...) {
        showProviderFailure(notifications, otherPrefix + platform::printable(failure),
                            QString::fromUtf16(kUnknownErrorCode));
    }
}

} // namespace folvia::ai
