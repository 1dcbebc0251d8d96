// SPDX-License-Identifier: MIT
// An items page and a single item's answer, read as the full indexing and
// the sync read them.
#include "fuzz_support.h"

#include <zotero/item_store.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_json.h>

using namespace folvia;

// Runs two independent readers over one response: the page reader with its mapping, then the
// single item reader. Each has its own guard, so a body refused as a page is still tried as an
// item.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const platform::HttpResponse response = fuzz::responseOf(fuzz::bytesOf(data, size));
    fuzz::checkJsonRepair(response.body);
    fuzz::readExpectingAppError("the items page reader", [&] {
        const zotero::ItemsPage page = zotero::readItemsPage(response);
        const zotero::MappedItemsPage mapped = zotero::mapItemsPage(page.items, QStringLiteral("12345"));
        // Mapping may drop items but not add them: three items give at most three rows.
        fuzz::require(mapped.rows.size() <= page.items.size(), "more rows than items");
    });
    fuzz::readExpectingAppError("the single item reader", [&] {
        const nlohmann::ordered_json body = zotero::parseUtf8Json(response);
        // itemData may refer into body, so body has to outlive the mapping.
        const nlohmann::ordered_json &itemData = zotero::itemDataOf(body);
        zotero::mapZoteroItem(itemData, QStringLiteral("ABCD2345"), QString(), zotero::StoreKind::Refresh);
    });
    return 0;
}
