// SPDX-License-Identifier: MIT
// The answer listing the items deleted since a version.
#include "fuzz_support.h"

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_ids.h>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const platform::HttpResponse response = fuzz::responseOf(fuzz::bytesOf(data, size));
    fuzz::readExpectingAppError("the deleted items reader", [&] {
        for (const QString &key : zotero::readDeletedKeys(response))
            zotero::isValidZoteroKey(key);
    });
    return 0;
}
