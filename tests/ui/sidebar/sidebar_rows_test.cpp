// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_row_model.h>
#include <ui/sidebar/sidebar_rows.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using zotero::CollectionEntry;
using zotero::GroupEntry;

// Tests how buildVisibleRows flattens collections, groups and the set of expanded keys into the
// rows of the sidebar, and how the model moves from one such list to the next. Small builders make
// the entries, and keysOf reduces a result to keys that can be compared at a glance. A
// parameterised suite covers the nesting of personal collections; the group and model tests then
// look at single row fields and at the signals emitted.
CollectionEntry entry(QString key, std::optional<QString> parent = std::nullopt, int level = 0, bool children = false)
{
    CollectionEntry e;
    e.key = key;
    e.name = QStringLiteral("Name ") + key;
    e.parentCollection = std::move(parent);
    e.level = level;
    e.hasChildren = children;
    return e;
}

// A (B (C)), D
std::vector<CollectionEntry> personal()
{
    // Level and child flag are written by hand and have to agree with the parent keys, as the
    // builder derives neither.
    return {entry("A", std::nullopt, 0, true), entry("B", "A", 1, true), entry("C", "B", 2), entry("D")};
}

// The groups header becomes a fixed mark in place of its key, so an expected list can show where
// it falls among the rows.
QStringList keysOf(const std::vector<SidebarRow> &rows)
{
    QStringList keys;
    for (const auto &row : rows)
        keys.append(row.kind == SidebarRowKind::GroupHeader ? QStringLiteral("<groups>") : row.key);
    return keys;
}

struct RowsCase {
    // Ends up as the suffix of the test's name, so gtest needs it to be unique in the suite and
    // made of letters, digits and underscores.
    const char *name;
    std::vector<CollectionEntry> collections;
    QSet<QString> expanded;
    QStringList expected;
};

class VisibleRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(VisibleRows, FollowOpenAncestors)
{
    const RowsCase &c = GetParam();
    // No groups are passed, but their section is open, so its header still comes last in each
    // expected list.
    EXPECT_EQ(keysOf(buildVisibleRows(c.collections, {}, c.expanded, true)), c.expected);
}

// An open key counts only when its ancestors are open too: with root and B open but A closed, B
// stays hidden and C with it. A parent missing from the list is judged by its key alone, so X
// appears once "gone" is expanded. Entries whose parents form a loop never lead up to root; they
// stay hidden, and the call still has to end.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleRows,
    ::testing::Values(
        RowsCase{"root_closed_hides_every_personal_row", personal(), {"A", "B"}, {"root", "<groups>"}},
        RowsCase{"root_open_shows_top_level", personal(), {"root"}, {"root", "A", "D", "<groups>"}},
        RowsCase{"reopened_root_restores_open_ancestors",
                 personal(),
                 {"root", "A", "B"},
                 {"root", "A", "B", "C", "D", "<groups>"}},
        RowsCase{"closed_middle_hides_descendants", personal(), {"root", "B"}, {"root", "A", "D", "<groups>"}},
        RowsCase{"orphan_parent_not_expanded_hidden", {entry("X", "gone", 1)}, {"root"}, {"root", "<groups>"}},
        RowsCase{"orphan_parent_expanded_shown_as_top",
                 {entry("X", "gone", 1)},
                 {"root", "gone"},
                 {"root", "X", "<groups>"}},
        RowsCase{"self_cycle_ends_hidden", {entry("S", "S")}, {"root", "S"}, {"root", "<groups>"}},
        RowsCase{"two_cycle_ends_hidden",
                 {entry("P", "Q"), entry("Q", "P")},
                 {"root", "P", "Q"},
                 {"root", "<groups>"}}),
    [](const auto &info) { return std::string(info.param.name); });

GroupEntry group(QString id, std::vector<CollectionEntry> collections)
{
    GroupEntry g;
    g.id = id;
    g.name = QStringLiteral("Group ") + id;
    g.collections = std::move(collections);
    return g;
}

TEST(VisibleGroupRows, GroupCollectionsFollowAnOpenGroupAlignedWithIt)
{
    const std::vector<GroupEntry> groups{group("11", {entry("G1", std::nullopt, 0, true), entry("G2", "G1", 1)}),
                                         group("22", {})};
    const auto closed = buildVisibleRows({}, groups, {"root"}, true);
    EXPECT_EQ(keysOf(closed), (QStringList{"root", "<groups>", "11", "22"}));
    // Group rows start at index 2, after root and the groups header.
    EXPECT_TRUE(closed[2].hasChildren);
    EXPECT_FALSE(closed[3].hasChildren) << "a group without collections shows no arrow";

    const auto open = buildVisibleRows({}, groups, {"root", "11", "22", "G1"}, true);
    // Stops the test on a mismatch, since the lines below index rows up to 5.
    ASSERT_EQ(keysOf(open), (QStringList{"root", "<groups>", "11", "G1", "G2", "22"}));
    EXPECT_EQ(open[2].level, 0);
    EXPECT_EQ(open[3].level, 0) << "top-level group collections line up with the group row";
    EXPECT_EQ(open[4].level, 1);
    EXPECT_EQ(open[3].kind, SidebarRowKind::GroupCollection);
    EXPECT_EQ(open[3].groupId, std::optional<QString>("11"));
    EXPECT_FALSE(open[5].isOpen) << "an empty group's id in the expanded keys changes nothing";

    // With the groups section closed, the open key of group 11 has no effect and even the group
    // rows are gone.
    EXPECT_EQ(keysOf(buildVisibleRows({}, groups, {"root", "11"}, false)), (QStringList{"root", "<groups>"}));
}

TEST(SidebarRowModelTest, TogglingASubtreeInsertsAndRemovesOnlyThatRun)
{
    SidebarRowModel model;
    model.setRows(buildVisibleRows(personal(), {}, {"root"}, true));
    // The spies are attached after the first fill, so they count just the two changes that follow.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setRows(buildVisibleRows(personal(), {}, {"root", "A", "B"}, true));
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 are the first and last row inserted. Root, A, D, header becomes root, A,
    // B, C, D, header, so B and C arrive as one run at 2 to 3.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    // A stays in its row but is open now, so the model must also take over changed fields of rows
    // it keeps.
    EXPECT_TRUE(model.rowAt(1).isOpen);

    model.setRows(buildVisibleRows(personal(), {}, {"root"}, true));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 3);
    // A reset would make an attached view drop its selection, so the model has to manage with
    // inserts and removals.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(model.rowCount(), 4);
}

} // namespace
} // namespace folvia::ui
