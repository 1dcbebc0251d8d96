// SPDX-License-Identifier: MIT
// A full-text answer, in the charsets it may declare.
#include "fuzz_support.h"

#include <zotero/repair_utf8.h>
#include <zotero/zotero_api_client.h>

using namespace folvia;

// Reads one body three times through readFullTextContent, without a Content-Type, as UTF-8 and as
// windows-1252, and passes the text it finds to repairUtf8Text. A refusal ends only its own pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const QByteArray body = fuzz::bytesOf(data, size);
    for (const QByteArray &type : {QByteArray(), QByteArrayLiteral("application/json; charset=utf-8"),
                                   QByteArrayLiteral("application/json; charset=windows-1252")}) {
        const platform::HttpResponse response = fuzz::responseOf(body, type);
        fuzz::readExpectingAppError("the full-text reader", [&] {
            // The repaired text is discarded: what counts here is which exceptions escape.
            if (const std::optional<QString> content = zotero::readFullTextContent(response))
                zotero::repairUtf8Text(*content);
        });
    }
    return 0;
}
