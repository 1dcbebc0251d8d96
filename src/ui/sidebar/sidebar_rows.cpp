// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_rows.h>

#include <QHash>

namespace folvia::ui {

namespace {

using zotero::CollectionEntry;

// Shows the entries of one flattened tree whose ancestors are all open. The
// index of first entries by key keeps the walk linear in the depth; the step
// bound ends a parent chain that leads back to itself.
template <typename Show>
void appendVisible(const std::vector<CollectionEntry> &entries, const QSet<QString> &expanded, Show show)
{
    // Maps each key to the position of its first entry, so every step up a parent chain is one
    // lookup instead of a search through the list.
    QHash<QString, qsizetype> firstByKey;
    firstByKey.reserve(static_cast<qsizetype>(entries.size()));
    // insert replaces, so going backwards leaves the first entry of a key.
    for (size_t i = entries.size(); i-- > 0;)
        firstByKey.insert(entries[i].key, static_cast<qsizetype>(i));

    // A chain without a loop takes at most one step per entry, so the bound is never met by a
    // sound tree. With 3 entries the limit is 4, and a loop of open parents is cut off at the
    // fifth step.
    const size_t stepLimit = entries.size() + 1;
    for (const CollectionEntry &entry : entries) {
        std::optional<QString> parent = entry.parentCollection;
        bool shown = true;
        size_t steps = 0;
        while (parent) {
            // The open test comes before the lookup, so a closed parent hides the entry whether or
            // not the list holds it. Only open parents count as steps.
            if (!expanded.contains(*parent) || ++steps > stepLimit) {
                shown = false;
                break;
            }
            const auto found = firstByKey.constFind(*parent);
            // An open parent that the list does not hold ends the walk with the entry still shown.
            if (found == firstByKey.constEnd())
                break;
            parent = entries[static_cast<size_t>(*found)].parentCollection;
        }
        if (shown)
            show(entry);
    }
}

} // namespace

// Both headers are pushed whatever the input, so the result has at least two rows. With "root" and
// A expanded, A's child B follows A; without A in the set B is left out, and without "root" both
// are.
std::vector<SidebarRow> buildVisibleRows(const std::vector<zotero::CollectionEntry> &collections,
                                         const std::vector<zotero::GroupEntry> &groups,
                                         const QSet<QString> &expandedKeys, bool groupSectionOpen)
{
    std::vector<SidebarRow> rows;
    // The 2 is for the headers. Collections inside open groups are not counted, so the vector may
    // still grow.
    rows.reserve(collections.size() + groups.size() + 2);

    const QString root = QString::fromLatin1(kLibraryRootKey);
    const bool libraryOpen = expandedKeys.contains(root);
    rows.push_back({SidebarRowKind::LibraryHeader, root, QStringLiteral("My Library"), 0, true, libraryOpen, {}});
    if (libraryOpen) {
        appendVisible(collections, expandedKeys, [&](const CollectionEntry &entry) {
            rows.push_back({SidebarRowKind::Collection,
                            entry.key,
                            entry.name,
                            entry.level,
                            entry.hasChildren,
                            expandedKeys.contains(entry.key),
                            {}});
        });
    }

    // This row's open state comes from the argument, not from the expanded keys, which is why it
    // can do with an empty key.
    rows.push_back(
        {SidebarRowKind::GroupHeader, QString(), QStringLiteral("Group Libraries"), 0, true, groupSectionOpen, {}});
    if (!groupSectionOpen)
        return rows;
    for (const zotero::GroupEntry &group : groups) {
        const bool hasCollections = !group.collections.empty();
        // A group without collections is never open, even when its id is still among the expanded
        // keys.
        const bool open = hasCollections && expandedKeys.contains(group.id);
        rows.push_back({SidebarRowKind::Group, group.id, group.name, 0, hasCollections, open, {}});
        if (!open)
            continue;
        appendVisible(group.collections, expandedKeys, [&](const CollectionEntry &entry) {
            rows.push_back({SidebarRowKind::GroupCollection, entry.key, entry.name, entry.level, entry.hasChildren,
                            expandedKeys.contains(entry.key), group.id});
        });
    }
    return rows;
}

} // namespace folvia::ui
