// SPDX-License-Identifier: MIT
// A Claude chat answer, successful or refused.
#include "fuzz_support.h"

#include <ai/chat_client_claude.h>
#include <ai/chat_request.h>

using namespace folvia;

// Gives the input to readChatAnswer with one callback that extracts the answer text and another
// that runs both error readers on a status error; the texts they return are not compared with
// anything.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    fuzz::readChatAnswer(
        "Claude", fuzz::bytesOf(data, size),
        [](const platform::HttpResponse &response) { ai::ChatClientClaude::answerText(response); },
        [](const platform::HttpStatusError &error) {
            ai::ChatClientClaude::providerErrorMessage(error);
            ai::unexpectedStatusText(error.response());
        });
    return 0;
}
