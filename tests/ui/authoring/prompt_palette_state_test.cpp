// SPDX-License-Identifier: MIT
#include <ui/authoring/prompt_palette_state.h>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using ai::CustomPrompt;
using ai::SourceFlags;

// The flags go in by position as notes, highlights, abstract and pdfContent. The brace lists in
// the cases below use the same order, so {false, false, true, false} asks for the abstract alone.
CustomPrompt prompt(const char *title, SourceFlags sources, const char *model = "gpt-4o")
{
    return CustomPrompt(QString::fromUtf8(title), QString(), QString::fromUtf8(model), sources.notes,
                        sources.highlights, sources.abstract, sources.pdfContent);
}

// The text must be valid JSON, since parse() throws otherwise. The bare word null is valid too and
// gives a column whose configuration is JSON null, which the last loop of the filter test relies
// on.
ai::ColumnPtr columnWith(const char *aiConfig)
{
    ai::CustomColumn column;
    column.displayName = QStringLiteral("Summary");
    column.name = QStringLiteral("summary");
    column.aiConfig = nlohmann::ordered_json::parse(aiConfig);
    return std::make_shared<const ai::CustomColumn>(column);
}

QStringList keysOf(const std::vector<PromptPaletteEntry> &entries)
{
    QStringList keys;
    for (const auto &entry : entries)
        keys.append(entry.key);
    return keys;
}

// One shared source is enough: a prompt that wants notes or the abstract fits an item that has
// only notes. An item of std::nullopt stands for unreadable sources, where a prompt that names a
// source is refused but one that names none still fits.
TEST(PromptPaletteState, PromptsFitWhenTheyUseNoSourceOrOneTheItemHas)
{
    const SourceFlags notesOnly{true, false, false, false};
    struct Case {
        const char *name;
        SourceFlags wanted;
        std::optional<SourceFlags> item;
        bool fits;
    };
    const Case cases[] = {
        {"no source at all", {}, notesOnly, true},
        {"no source, sources unreadable", {}, std::nullopt, true},
        {"notes on an item with notes", notesOnly, notesOnly, true},
        {"abstract only on an item with notes only", {false, false, true, false}, notesOnly, false},
        {"abstract or notes", {true, false, true, false}, notesOnly, true},
        {"full PDF when the sources are unreadable", {false, false, false, true}, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(promptFitsSources(prompt("p", c.wanted), c.item), c.fits);
    }
}

TEST(PromptPaletteState, TheColumnRowComesFirstAndTheFilterMatchesInstructions)
{
    PromptPaletteState palette;
    palette.columnName = QStringLiteral("summary");
    // The two raw strings join into one JSON object. Its pdf_content is the text "true" and not
    // the boolean, so the sources expected below hold notes alone.
    palette.column = columnWith(R"({"enabled":true,"instructions":"Summarise the method",)"
                                R"("inputSources":{"notes":true,"pdf_content":"true"}})");
    palette.prompts = QList<CustomPrompt>{prompt("Compare the results", {true, false, false, false}, "claude-3"),
                                          prompt("List the methods", {})};

    std::vector<PromptPaletteEntry> entries = listedEntries(palette);
    EXPECT_EQ(keysOf(entries), (QStringList{QStringLiteral("column_ai_summary"), QStringLiteral("custom_prompt_0"),
                                            QStringLiteral("custom_prompt_1")}));
    // A column without a model shows the default model; only true counts.
    EXPECT_EQ(entries[0].model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(entries[0].sources, (SourceFlags{true, false, false, false}));
    EXPECT_EQ(entries[1].subtitle, QStringLiteral("Compare the results"));
    EXPECT_EQ(entries[1].model, QStringLiteral("claude-3"));

    // The word occurs in the column's instructions and in the second prompt, but not in "Compare
    // the results". Prompt keys are numbered after filtering, so "List the methods" moves from
    // custom_prompt_1 to custom_prompt_0, and a key does not identify a prompt once the filter
    // changes.
    palette.filterText = QStringLiteral("method");
    EXPECT_EQ(keysOf(listedEntries(palette)),
              (QStringList{QStringLiteral("column_ai_summary"), QStringLiteral("custom_prompt_0")}));
    EXPECT_EQ(listedEntries(palette)[1].subtitle, QStringLiteral("List the methods"));
    // A partial match still calls for a typed row. A filter that equals a listed prompt does not,
    // even when only the case differs.
    EXPECT_TRUE(needsTypedEntry(palette));
    palette.filterText = QStringLiteral("list the methods");
    EXPECT_FALSE(needsTypedEntry(palette));

    // AI off, AI "true" as text, or a fixed column: no column row.
    for (const char *config : {R"({"enabled":false})", R"({"enabled":"true"})", "null"}) {
        SCOPED_TRACE(config);
        // The filter left from above matches just one of the prompts, so it has to go before both
        // can be counted.
        palette.filterText.clear();
        palette.column = columnWith(config);
        EXPECT_EQ(listedEntries(palette).size(), 2u);
    }
}

TEST(PromptPaletteState, TypedRowsRunTheTextAsTyped)
{
    const PromptPaletteEntry opening = typedEntryAtOpening(QStringLiteral("Compare NASA and ESA"), QStringLiteral("m"));
    EXPECT_EQ(opening.subtitle, QStringLiteral("Submit prompt: \"Compare NASA and ESA\""));
    EXPECT_EQ(opening.title, QStringLiteral("Compare NASA and ESA"));
    EXPECT_EQ(opening.sources, SourceFlags::all());

    // Same text and model as the opening row, but the subtitle has another wording. The capitals
    // of the input survive in the instructions, so the text is not folded to lower case on the
    // way.
    const PromptPaletteEntry typed = typedEntryAfterTyping(QStringLiteral("Compare NASA and ESA"), QStringLiteral("m"));
    EXPECT_EQ(typed.subtitle, QStringLiteral("Run custom prompt: \"Compare NASA and ESA\""));
    EXPECT_EQ(typed.prompt.instructions(), QStringLiteral("Compare NASA and ESA"));
    EXPECT_EQ(typed.prompt.model(), QStringLiteral("m"));
    EXPECT_TRUE(typed.isCustomInput());
}

TEST(PromptPaletteState, ArrowsWrapAndEnterFollowsThePointerOnceItMoved)
{
    PromptPaletteState palette;
    // With no entries there is nothing to select or run, so both calls give a false result.
    EXPECT_FALSE(palette.moveSelection(1));
    EXPECT_FALSE(palette.enterIndex());
    palette.entries.resize(4);
    // Stepping back from the first of four rows wraps to 3, and the next step forward wraps to 0.
    palette.moveSelection(-1);
    EXPECT_EQ(palette.selectedIndex, 3);
    palette.moveSelection(1);
    EXPECT_EQ(palette.selectedIndex, 0);
    palette.moveSelection(1);
    EXPECT_EQ(palette.enterIndex(), 1);
    EXPECT_EQ(palette.highlightedIndex(), 1);

    // The row under the pointer now takes over from the arrow selection, which stood at 1, for the
    // highlight and for Enter alike.
    palette.pointerEntered(2);
    EXPECT_EQ(palette.highlightedIndex(), 2);
    EXPECT_EQ(palette.enterIndex(), 2);
    palette.pointerLeft(2);
    // The pointer left the list: Enter runs the first row, the arrows move
    // nothing that is drawn.
    EXPECT_EQ(palette.enterIndex(), 0);
    EXPECT_EQ(palette.highlightedIndex(), -1);
    // Row 3 is gone once the list shrinks to two entries, so Enter has to give no index instead of
    // one past the end.
    palette.pointerEntered(3);
    palette.entries.resize(2);
    EXPECT_FALSE(palette.enterIndex());
}

TEST(PromptPaletteState, TheSelectedRowIsScrolledIntoView)
{
    struct Case {
        int index;
        int offset;
        int maxOffset;
        std::optional<int> target;
    };
    // The targets are multiples of 70 per row: 3 * 70 = 210 and 4 * 70 = 280, while 9 * 70 = 630
    // is cut to the maximum of 450. A row already in view gives no target, such as row 5 at offset
    // 280, whose top lies 350 - 280 = 70 below the edge.
    const Case cases[] = {
        {0, 0, 450, std::nullopt},
        {2, 0, 450, std::nullopt},
        {3, 0, 450, 210},
        {4, 0, 450, 280},
        {9, 0, 450, 450},
        {0, 280, 450, 0},
        {5, 280, 450, std::nullopt},
        {4, 100, 450, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(scrollTargetForSelection(c.index, c.offset, c.maxOffset), c.target);
    }
}

} // namespace
} // namespace folvia::ui
