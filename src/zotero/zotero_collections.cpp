// SPDX-License-Identifier: MIT
#include "zotero_api_client.h"
#include "zotero_json.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QHash>

namespace folvia::zotero {

namespace {

// Turns parsed collection objects into the flat pre-order rows of CollectionEntry, and decides
// whether a user may edit a group. The tree is built in steps that depend on their order: a first
// pass keeps the usable collections as nodes and indexes them by key, a second links children to
// parents by position, and a stack walk then assigns levels and emits rows. Nodes refer to one
// another by index, because the vector may move its elements while it grows.
struct Node {
    CollectionEntry entry;
    nlohmann::ordered_json parent; // as the service gave it
    std::vector<std::size_t> children;
};

} // namespace

bool groupWriteAccess(const nlohmann::ordered_json &groupData, const QString &userId)
{
    const auto *editing = optMember(groupData, "libraryEditing");
    if (!editing || !editing->is_string())
        return false;
    const auto &rule = editing->get_ref<const std::string &>();
    if (rule == "members")
        return true;
    if (rule != "admins")
        return false;
    const auto *admins = optMember(groupData, "admins");
    if (!admins || !admins->is_array())
        return false;
    // The service lists admins as numbers; the user id is text.
    for (const auto &admin : *admins) {
        // Comparing text forms lets the number 42 or the string "42" match user id "42"; the float
        // 42.0 becomes "42.0" and does not.
        if (textForm(admin) == userId)
            return true;
    }
    return false;
}

std::vector<CollectionEntry> buildCollectionTree(const nlohmann::ordered_json &collections)
{
    if (!collections.is_array())
        throw platform::AppError(QStringLiteral("Expected a list of collections"));

    static const nlohmann::ordered_json kNoData = nlohmann::ordered_json::object();
    std::vector<Node> nodes;
    QHash<QString, std::size_t> byKey;
    for (const auto &collection : collections) {
        const auto *dataMember = optMember(collection, "data");
        const nlohmann::ordered_json &data = dataMember ? *dataMember : kNoData;
        // Dropped before it is indexed, so children of a deleted collection find no parent below
        // and become roots.
        if (isOneOrTrue(data, "deleted"))
            continue;
        const auto *keyValue = optMember(collection, "key");
        // A missing or non-text key becomes an empty string, which the key check rejects.
        const QString key = keyValue && keyValue->is_string() ? textForm(*keyValue) : QString();
        if (!isValidZoteroKey(key)) {
            platform::debugLog(QStringLiteral("Skipping a collection whose key is not a Zotero key: ") +
                               platform::loggedValue(key));
            continue;
        }
        Node node;
        node.entry.key = key;
        const auto *name = optMember(data, "name");
        node.entry.name = name ? repairUtf8Text(*name) : QString();
        // An absent or null parentCollection leaves parent null, which the linking pass rejects
        // with an error; only an explicit false marks a root.
        if (const auto *parent = optMember(data, "parentCollection"))
            node.parent = *parent;
        const auto *meta = optMember(collection, "meta");
        node.entry.numItems = meta ? intOr(*meta, "numItems", 0) : 0;

        // A repeated key keeps its first position but takes the later content: for A, B, A the
        // second A replaces slot 0, so no row appears twice.
        if (const auto found = byKey.constFind(key); found != byKey.cend()) {
            nodes[*found] = std::move(node);
        } else {
            byKey.insert(key, nodes.size());
            nodes.push_back(std::move(node));
        }
    }

    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node &node = nodes[i];
        if (node.parent.is_boolean() && !node.parent.get<bool>()) {
            roots.push_back(i);
            continue;
        }
        if (!node.parent.is_string())
            throw platform::AppError(QStringLiteral("Expected a text for parentCollection"));
        const QString parentKey = textForm(node.parent);
        // Set before the lookup, so a collection whose parent is missing still reports that
        // parent's key although it is listed at level 0.
        node.entry.parentCollection = parentKey;
        const auto parent = byKey.constFind(parentKey);
        if (parent == byKey.cend()) {
            roots.push_back(i);
            continue;
        }
        nodes[*parent].children.push_back(i);
        nodes[*parent].entry.hasChildren = true;
    }

    // Pre-order with an explicit stack: deep trees cannot exhaust the call
    // stack. Nodes on a parent cycle are never reached from a root.
    std::vector<CollectionEntry> flat;
    flat.reserve(nodes.size());
    std::vector<std::pair<std::size_t, int>> stack;
    // Pushing in reverse makes the first sibling pop first. With roots A, B and A's children C, D,
    // the stack yields A(0), C(1), D(1), B(0).
    for (auto root = roots.rbegin(); root != roots.rend(); ++root)
        stack.emplace_back(*root, 0);
    while (!stack.empty()) {
        const auto [index, level] = stack.back();
        stack.pop_back();
        Node &node = nodes[index];
        node.entry.level = level;
        flat.push_back(node.entry);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            stack.emplace_back(*child, level + 1);
    }
    return flat;
}

} // namespace folvia::zotero
