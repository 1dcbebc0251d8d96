// SPDX-License-Identifier: MIT
#include <ui/sidebar/folder_colors.h>

#include <platform/debug_log.h>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

// One stored list with the entries it should give, in order, and the number of elements that
// should be logged as errors. The name becomes the test's suffix, so it must be unique and use
// letters, digits and underscores.
struct ParseCase {
    const char *name;
    QStringList stored;
    std::vector<ParsedFolderColor> expected;
    int loggedErrors = 0;
};

class FolderColorParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FolderColorParse, ReadsStoredElements)
{
    const ParseCase &c = GetParam();
    platform::DebugLogCapture log;
    EXPECT_EQ(parseFolderColors(c.stored), c.expected);
    // Counting the log lines separates elements skipped with an error from those skipped silently.
    EXPECT_EQ(log.count(QStringLiteral("Error parsing color for key ")), c.loggedErrors)
        << log.lines().join(u'\n').toStdString();
}

// An element needs exactly one colon. The digits after it are joined, other characters dropped,
// and the low 32 bits kept: "0xFF007AFF" gives 0007, so 7, and 4294967297 gives 1. A first element
// that is a JSON list of texts replaces the whole list. With a non-text in it, it is split like
// any other, so 1",2] reads as 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderColorParse,
    ::testing::Values(
        ParseCase{"absent", {}, {}}, ParseCase{"written_from_empty_map", {QString()}, {}},
        ParseCase{"system_blue", {"k:4278221567"}, {{"k", 0xFF007AFF}}},
        ParseCase{"blank_before_colon_is_part_of_key", {"k :1"}, {{"k ", 1}}},
        ParseCase{"blanks_after_colon_ignored", {"k: 1 "}, {{"k", 1}}},
        ParseCase{"negative_reads_absolute", {"k:-5"}, {{"k", 5}}},
        ParseCase{"hex_keeps_decimal_digits", {"k:0xFF007AFF"}, {{"k", 7}}},
        ParseCase{"above_32_bits_keeps_low_bits", {"k:4294967296", "m:4294967297"}, {{"k", 0}, {"m", 1}}},
        ParseCase{"int64_max_is_accepted", {"k:9223372036854775807"}, {{"k", 0xFFFFFFFF}}},
        ParseCase{"beyond_int64_logged_and_skipped", {"k:9223372036854775808", "m:2"}, {{"m", 2}}, 1},
        ParseCase{"no_digits_logged_and_skipped", {"k:abc", "m:3"}, {{"m", 3}}, 1},
        ParseCase{"colon_count_other_than_one_skipped_silently", {"a:b:c", "abc", "m:4"}, {{"m", 4}}},
        ParseCase{"later_entry_kept_after_earlier", {"k:1", "k:2"}, {{"k", 1}, {"k", 2}}},
        ParseCase{"json_scalar_first_loads_nothing", {"5", "k:1"}, {}},
        ParseCase{"json_list_of_texts_replaces_list", {R"(["a:1","b:2"])", "c:3"}, {{"a", 1}, {"b", 2}}},
        ParseCase{"json_list_with_non_text_kept_as_read", {R"(["a:1",2])", "c:3"}, {{R"(["a)", 12}, {"c", 3}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FolderColorMapTest, ReplacedKeyKeepsItsPlaceAndSerialisesInOrder)
{
    FolderColorMap map;
    map.set("b", 0xFF007AFF);
    map.set("a", 1);
    // Setting "b" again changes its colour but not its place ahead of "a".
    map.set("b", 0xFFFF3B30);
    EXPECT_EQ(serializeFolderColors(map), (QStringList{"b:4294916912", "a:1"}));
    EXPECT_EQ(folderColorValue(0xFF007AFF), "4278221567");
}

TEST(FolderColorMapTest, RoundTripGivesTheSameMapInTheSameOrder)
{
    FolderColorMap map;
    // Numbered keys, K0 onwards, keep the repeated menu colours as separate entries.
    for (QRgb c : kFolderMenuColors)
        map.set(QStringLiteral("K%1").arg(map.size()), c);
    FolderColorMap back;
    // The parser returns a plain list that may repeat a key, so the map is rebuilt through set,
    // where the later entry wins.
    for (const auto &entry : parseFolderColors(serializeFolderColors(map)))
        back.set(entry.key, entry.color);
    EXPECT_EQ(back.entries(), map.entries());
}

TEST(FolderColorTables, MenuHasTheFortyTwoColoursWithTwoRepeats)
{
    EXPECT_EQ(kFolderMenuColors.front(), 0xFF007AFFu);
    // The repeats are deliberate: removing one would shift the swatches after it.
    EXPECT_EQ(kFolderMenuColors[39], kFolderMenuColors[21]);
    EXPECT_EQ(kFolderMenuColors[40], kFolderMenuColors[23]);
    EXPECT_EQ(kFolderMenuColors.back(), 0xFF9575CDu);
    EXPECT_EQ(kFolderPickerColors, (std::array<QRgb, 3>{0xFF007AFF, 0xFFFF3B30, 0xFF34C759}));
}

} // namespace
} // namespace folvia::ui
