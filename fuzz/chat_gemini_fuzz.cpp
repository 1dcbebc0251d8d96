// SPDX-License-Identifier: MIT
// A Gemini chat answer, successful or refused.
#include "fuzz_support.h"

#include <ai/chat_client_gemini.h>

using namespace folvia;

// Gives the input to readChatAnswer with one callback for the answer text and another that builds
// the error message twice, with 0 and 2 as second argument, to cover both values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    fuzz::readChatAnswer(
        "Gemini", fuzz::bytesOf(data, size),
        [](const platform::HttpResponse &response) { ai::ChatClientGemini::answerText(response); },
        [](const platform::HttpStatusError &error) {
            ai::ChatClientGemini::providerErrorMessage(error, 0);
            ai::ChatClientGemini::providerErrorMessage(error, 2);
        });
    return 0;
}
