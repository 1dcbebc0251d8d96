// SPDX-License-Identifier: MIT
// A Groq chat answer, successful or refused.
#include "fuzz_support.h"

#include <ai/chat_client_groq.h>
#include <ai/chat_request.h>

using namespace folvia;

// Passes the input through readChatAnswer: answerText reads a response, while a status error goes
// to the provider's own message reader and then to the general status text. Their results are
// discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    fuzz::readChatAnswer(
        "Groq", fuzz::bytesOf(data, size),
        [](const platform::HttpResponse &response) { ai::ChatClientGroq::answerText(response); },
        [](const platform::HttpStatusError &error) {
            ai::ChatClientGroq::providerErrorMessage(error);
            ai::unexpectedStatusText(error.response());
        });
    return 0;
}
