// SPDX-License-Identifier: MIT
// A OpenAI chat answer, successful or refused.
#include "fuzz_support.h"

#include <ai/chat_client_openai.h>
#include <ai/chat_request.h>

using namespace folvia;

// Runs the input through readChatAnswer, whose callbacks take the answer text from a response, or
// build the provider message and the unexpected-status text from an error, without checking the
// wording.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    fuzz::readChatAnswer(
        "OpenAI", fuzz::bytesOf(data, size),
        [](const platform::HttpResponse &response) { ai::ChatClientOpenAI::answerText(response); },
        [](const platform::HttpStatusError &error) {
            ai::ChatClientOpenAI::providerErrorMessage(error);
            ai::unexpectedStatusText(error.response());
        });
    return 0;
}
