// SPDX-License-Identifier: MIT
// A collections page, read into the sidebar's flattened tree.
#include "fuzz_support.h"

#include <zotero/zotero_api_client.h>

#include <QSet>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const platform::HttpResponse response = fuzz::responseOf(fuzz::bytesOf(data, size));
    fuzz::checkJsonRepair(response.body);
    fuzz::readExpectingAppError("the collections reader", [&] {
        const nlohmann::ordered_json page = zotero::readCollectionsPage(response);
        zotero::collectionsOwnerName(page);
        const std::vector<zotero::CollectionEntry> tree = zotero::buildCollectionTree(page);
        fuzz::require(tree.size() <= page.size(), "more collections than were listed");
        // Pre-order: every row but a root sits one level below an earlier row.
        for (std::size_t i = 0; i < tree.size(); ++i) {
            fuzz::require(tree[i].level >= 0, "a negative level");
            fuzz::require(i == 0 ? tree[i].level == 0 : tree[i].level <= tree[i - 1].level + 1,
                          "a row deeper than its parent allows");
        }
    });
    return 0;
}
