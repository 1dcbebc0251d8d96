// SPDX-License-Identifier: MIT
#pragma once

#include "chat_client.h"

#include <platform/http_headers.h>
#include <platform/http_request.h>
#include <platform/http_response.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>

// What the five chat clients share: the system instruction, the request
// shape, reading the answer out of a body, and the pieces of their failure
// messages.
namespace folvia::ai {

inline constexpr auto kDefaultSystemInstructions =
    u"You are a helpful academic researcher and writer. Skip all intros or framing; answer directly and concisely.";

// How long a provider failure stays on screen.
inline constexpr std::chrono::milliseconds kProviderFailureDuration{7000};

// The error code of a failure without a status.
inline constexpr auto kUnknownErrorCode = u"Unknown";

// The stored ai_system_instructions (an empty text included), else the
// default instruction.
QCoro::Task<QString> readSystemInstructions(storage::PreferencesStore &preferences);

// The time limits of one chat request; none: no limit of that kind.
struct ChatLimits {
    // The whole exchange.
    std::optional<std::chrono::milliseconds> total;
    // A pause with no byte moving.
    std::optional<std::chrono::milliseconds> silence;
};

// A JSON POST as the chat clients send it: compact UTF-8 body, Content-Type
// application/json unless the headers name one, the limits, and the call's
// cancellation.
platform::HttpRequest chatPost(QUrl url, const nlohmann::ordered_json &body, platform::HttpHeaders headers,
                               const ChatCall &asked, const ChatLimits &limits);

// The HTTP client's own failures: a status the caller refused (it carries the
// response) or a request that got no answer.
bool isHttpError(const std::exception &error);

// The response an HTTP error carries; null when it carries none.
const platform::HttpResponse *responseOf(const std::exception &error);

// The status of the carried response as decimal text, else "Unknown".
QString failureCodeOf(const std::exception &error);

// The failure's own message, without the "Exception: " of its printable form.
QString ownMessageOf(const std::exception &error);

// The text up to the first "." that ends a sentence (followed by a blank or
// the end of the text), or the whole text when no "." does.
QString cutBeforeFirstFullStop(const QString &text);

// The "message" of the body's "error" object when the body is a JSON object
// that has one (null counts as absent); it may be of any JSON type.
std::optional<nlohmann::ordered_json> bodyErrorMessage(const platform::HttpResponse &response);

// status + "\nResponse: " + the body as UTF-8, cut to the size HTTP failure
// texts allow.
QString unexpectedStatusText(const platform::HttpResponse &response);

// One step into a JSON answer: an object member or an array position.
struct AnswerPathStep {
    AnswerPathStep(const char *member) : key(member) {}
    AnswerPathStep(int position) : index(static_cast<std::size_t>(position)) {}
    const char *key = nullptr;
    std::size_t index = 0;
};

// The body parsed as UTF-8 JSON; fails with "Invalid response: the body is
// not JSON".
nlohmann::ordered_json answerBody(const platform::HttpResponse &response);

// The text at the path; fails with "Invalid response: no text at " + the path
// as a JSON pointer ("/choices/0/message/content").
QString answerTextAt(const nlohmann::ordered_json &body, std::initializer_list<AnswerPathStep> path);

// The answer text of the chat-completions shape: choices, first, message,
// content.
QString chatCompletionAnswer(const nlohmann::ordered_json &body);

// Shows a provider failure: type error, 7 s, with the code.
void showProviderFailure(storage::NotificationManager &notifications, const QString &message, const QString &code);

// Shows the failure of one provider call: an HTTP error with the provider's
// own message for it and its status as the code; anything else as
// otherPrefix + its printable text with the code "Unknown".
void reportProviderFailure(storage::NotificationManager &notifications, const std::exception_ptr &failure,
                           const QString &otherPrefix,
                           const std::function<QString(const std::exception &)> &httpErrorMessage);

} // namespace folvia::ai
