// SPDX-License-Identifier: MIT
// The key listing (format=versions) the sync and the reconciliation read.
#include "fuzz_support.h"

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_ids.h>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const platform::HttpResponse response = fuzz::responseOf(fuzz::bytesOf(data, size));
    fuzz::readExpectingAppError("the key listing reader", [&] {
        for (const QString &key : zotero::readVersionKeys(response))
            zotero::isValidZoteroKey(key);
    });
    return 0;
}
