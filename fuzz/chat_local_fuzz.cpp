// SPDX-License-Identifier: MIT
// A local server's chat answer, in the media types and charsets it may
// declare.
#include "fuzz_support.h"

#include <ai/chat_client_local.h>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const QByteArray body = fuzz::bytesOf(data, size);
    for (const QByteArray &type :
         {QByteArray(), QByteArrayLiteral("application/json"), QByteArrayLiteral("text/plain; charset=utf-16"),
          QByteArrayLiteral("text/plain; charset=iso-8859-1"), QByteArrayLiteral("text/plain; charset=shift_jis")}) {
        const platform::HttpResponse response = fuzz::responseOf(body, type);
        fuzz::readExpectingAppError("the local answer reader", [&] { ai::ChatClientLocal::answerText(response); });
    }
    return 0;
}
