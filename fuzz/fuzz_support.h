// SPDX-License-Identifier: MIT
#pragma once

#include <platform/http_errors.h>
#include <platform/http_response.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>

// What every fuzz target shares: quiet logging, the input as a response, and
// the rule that a reader fails only with the program's own error.
namespace folvia::fuzz {

// Drops Qt's and the program's debug output (a line per input would be all
// the target does) and keeps registered secrets from piling up across runs.
// Called once per input by each target before it reads.
void prepareRun();

QByteArray bytesOf(const std::uint8_t *data, std::size_t size);

// A 200 answer with that body and, when not empty, that Content-Type.
platform::HttpResponse responseOf(const QByteArray &body, const QByteArray &contentType = {});

// Runs a reader. platform::AppError (and what derives from it) is how a
// reader refuses an input; any other exception escaping it is a finding and
// aborts with its message.
void readExpectingAppError(const char *reader, const std::function<void()> &read);

// Reads the body as a chat provider's answer: the model's text of a
// successful one (answerText), the user's message of a refused one
// (errorMessage, given the HTTP error carrying it).
void readChatAnswer(const char *provider, const QByteArray &body,
                    const std::function<void(const platform::HttpResponse &)> &answerText,
                    const std::function<void(const platform::HttpStatusError &)> &errorMessage);

// The rules of the repair outside JSON goes through before it is parsed:
// its result is well-formed UTF-8 that needs no further repair, and text the
// parser takes as it is comes back unchanged.
void checkJsonRepair(const QByteArray &body);

// Aborts with the message when the condition does not hold.
void require(bool condition, const char *what);

} // namespace folvia::fuzz
