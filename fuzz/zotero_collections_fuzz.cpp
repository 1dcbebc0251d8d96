// SPDX-License-Identifier: MIT
// A collections page, read into the sidebar's flattened tree.
#include "fuzz_support.h"

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_json.h>

#include <QSet>

using namespace folvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::prepareRun();
    const platform::HttpResponse response = fuzz::responseOf(fuzz::bytesOf(data, size));
    fuzz::checkJsonRepair(response.body);
    // The page reader keeps only the members the tree and the owner's name
    // read: what they give must be what the whole parsed answer gives, and
    // an answer one of them refuses the other refuses too.
    std::optional<std::vector<zotero::CollectionEntry>> wholeTree;
    std::optional<QString> wholeOwner;
    fuzz::readExpectingAppError("the whole answer", [&] {
        const nlohmann::ordered_json whole = zotero::parseUtf8Json(response);
        if (!whole.is_array())
            return;
        wholeOwner = zotero::collectionsOwnerName(whole);
        wholeTree = zotero::buildCollectionTree(whole);
    });
    bool read = false;
    fuzz::readExpectingAppError("the collections reader", [&] {
        const nlohmann::ordered_json page = zotero::readCollectionsPage(response);
        fuzz::require(zotero::collectionsOwnerName(page) == wholeOwner, "another owner than the whole answer's");
        const std::vector<zotero::CollectionEntry> tree = zotero::buildCollectionTree(page);
        fuzz::require(wholeTree && tree == *wholeTree, "other rows than the whole answer's");
        read = true;
        fuzz::require(tree.size() <= page.size(), "more collections than were listed");
        // Pre-order: every row but a root sits one level below an earlier row.
        for (std::size_t i = 0; i < tree.size(); ++i) {
            fuzz::require(tree[i].level >= 0, "a negative level");
            fuzz::require(i == 0 ? tree[i].level == 0 : tree[i].level <= tree[i - 1].level + 1,
                          "a row deeper than its parent allows");
        }
    });
    fuzz::require(read == wholeTree.has_value(), "a page read one way and refused the other");
    return 0;
}
