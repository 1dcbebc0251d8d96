// SPDX-License-Identifier: MIT
// A groups page in its three charsets, read into the group entries.
#include "fuzz_support.h"

#include <zotero/zotero_api_client.h>

using namespace folvia;

// Checks the JSON repair once, as it does not depend on the charset, then reads the same body
// under each Content-Type and maps the groups that have an id. A refusal ends only the pass of
// that charset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const QByteArray body = fuzz::bytesOf(data, size);
    fuzz::checkJsonRepair(body);
    for (const QByteArray &type : {QByteArray(), QByteArrayLiteral("application/json; charset=utf-8"),
                                   QByteArrayLiteral("application/json; charset=us-ascii")}) {
        const platform::HttpResponse response = fuzz::responseOf(body, type);
        fuzz::readExpectingAppError("the groups reader", [&] {
            const nlohmann::ordered_json page = zotero::readGroupsPage(response);
            for (const nlohmann::ordered_json &group : page) {
                // A group without an id is skipped, so groupEntryOf runs only with the id
                // listedGroupId gave.
                if (const std::optional<QString> id = zotero::listedGroupId(group))
                    zotero::groupEntryOf(group, *id, QStringLiteral("12345"));
            }
        });
    }
    return 0;
}
