// SPDX-License-Identifier: MIT
#include "../../ai/ai_column_run_fixture.h"

#include <ui/authoring/column_editor_state.h>

#include <gtest/gtest.h>

#include <map>

namespace folvia::ui {
namespace {

using ai::ColumnPtr;
using ai::CustomColumn;
using test::AiColumnRunTest;
using test::kCollection;

// Checks the column editor's operations apart from its widgets: the name check, the values the
// editor opens with, the column built from its state, and a save followed by a run. The first
// three work on plain values, some of them columns from this helper with just a display name and a
// key. In the last, prepareColumnData builds the column from the editor and the stored columns,
// saveEditedColumn puts it into the set, and processWithAI fills it in while callbacks record
// marks and updates.
ColumnPtr shared(const QString &display, const QString &name)
{
    CustomColumn c;
    c.displayName = display;
    c.name = name;
    return std::make_shared<const CustomColumn>(c);
}

TEST(ColumnEditorOperations, NamesAreCheckedOnTheTypedTextAndTheDerivedKey)
{
    // A name's key is its text in lower case with underscores for spaces: "a b" gives a_b and
    // meets the second column, "My Col" gives my_col and meets the third.
    const std::vector<ColumnPtr> columns{shared(QStringLiteral("Summary"), QStringLiteral("summary")),
                                         shared(QStringLiteral("A_B"), QStringLiteral("a_b")),
                                         shared(QStringLiteral("my_col"), QStringLiteral("my_col")),
                                         shared(QStringLiteral("Other"), QStringLiteral("other"))};
    const QString empty = QStringLiteral("Column name cannot be empty");
    const QString reserved = QStringLiteral("This is a reserved column name");
    const QString exists = QStringLiteral("This column name already exists");
    struct Case {
        const char *typed;
        const char *edited;
        std::optional<QString> message;
    };
    // The column being edited is left out of the duplicate check: summary passes while Summary is
    // edited, but OTHER still meets the column Other. A leading underscore is refused, a leading
    // space is not.
    const Case cases[] = {
        {"", "", empty},
        {"   ", "", empty},
        {"Title", "", reserved},
        {"AUTHOR", "", reserved},
        {"notes", "", reserved},
        {"Sources", "", reserved},
        {"Item Key", "", reserved},
        {"Year", "", reserved},
        {"hasPdfContent", "", reserved},
        {"_hidden", "", reserved},
        {" Leading", "", std::nullopt},
        {"Summary", "Summary", std::nullopt},
        {"summary", "Summary", std::nullopt},
        {"OTHER", "Summary", exists},
        {"other", "", exists},
        {"a b", "", exists},
        // Another column's derived key, reached through a different text.
        {"My Col", "", exists},
        {"Fresh Name", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(validateColumnName(QString::fromUtf8(c.typed), columns, QString::fromUtf8(c.edited)), c.message);
    }

    ColumnEditorState editor;
    // An old message is planted so that both outcomes show: a failed check replaces it, a passed
    // one clears it.
    editor.errorText = QStringLiteral("old");
    EXPECT_FALSE(validateColumnForm(editor, QString()));
    EXPECT_EQ(editor.errorText, empty);
    EXPECT_TRUE(validateColumnForm(editor, QStringLiteral("Fine")));
    EXPECT_TRUE(editor.errorText.isEmpty());
}

TEST(ColumnEditorOperations, StartingValuesFollowTheStoredColumn)
{
    struct Case {
        const char *name;
        const char *aiConfig; // none: a new column
        bool aiEnabled;
        const char *instructions;
        const char *model;
        bool overwrite;
        ai::SourceFlags sources;
    };
    const ai::SourceFlags all = ai::SourceFlags::all();
    // The flags stand in the order notes, highlights, abstract, PDF. In the third case pdf_content
    // is missing and comes out on, giving false, true, false, true. A model stored as empty text
    // stays empty; default-model fills in where none is stored. The text "true" is not the
    // boolean, so it leaves AI off.
    const Case cases[] = {
        {"new column", nullptr, false, "", "default-model", false, all},
        {"without aiConfig", "null", false, "", "default-model", false, all},
        {"AI on, sources as stored, absent ones on",
         R"({"enabled":true,"instructions":"Sum","model":"m1","overwriteContent":true,)"
         R"("inputSources":{"notes":false,"highlights":true,"abstract":false}})",
         true,
         "Sum",
         "m1",
         true,
         {false, true, false, true}},
        {"AI off shows every source on",
         R"({"enabled":false,"instructions":"","model":"","overwriteContent":false,)"
         R"("inputSources":{"notes":false,"highlights":false,"abstract":false,"pdf_content":false}})",
         false, "", "", false, all},
        {"enabled as text is off", R"({"enabled":"true","instructions":"x"})", false, "x", "default-model", false, all},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnPtr column;
        // Tests the pointer, not the JSON: the text null still builds a column, one whose aiConfig
        // is a JSON null.
        if (c.aiConfig) {
            CustomColumn stored;
            stored.displayName = QStringLiteral("Summary");
            stored.name = QStringLiteral("summary");
            stored.aiConfig = nlohmann::ordered_json::parse(c.aiConfig);
            column = std::make_shared<const CustomColumn>(stored);
        }
        ColumnEditorState editor;
        applyStartingValues(editor, column, QStringLiteral("default-model"));
        EXPECT_EQ(editor.aiEnabled, c.aiEnabled);
        EXPECT_EQ(editor.instructionText, QString::fromUtf8(c.instructions));
        EXPECT_EQ(editor.model, QString::fromUtf8(c.model));
        EXPECT_EQ(editor.overwriteContent, c.overwrite);
        EXPECT_EQ(editor.sources, c.sources);
    }
}

TEST(ColumnEditorOperations, PreparedColumnHasTheFormatsKeysAndKeepsTheEditedColumnsData)
{
    ColumnEditorState editor;
    // Instructions of spaces alone count as blank: AI is stored as off despite the true passed
    // below, and the model is stored empty though the editor holds gpt-4o.
    editor.instructionText = QStringLiteral("   ");
    editor.model = QStringLiteral("gpt-4o");
    const CustomColumn blankAi = prepareColumnData(editor, QStringLiteral("Two Words"), true, {}, QString());
    // Compared as text, so the key order and the number form 200.0 are part of the check.
    EXPECT_EQ(blankAi.toJson().dump(),
              R"({"name":"two_words","displayName":"Two Words","width":200.0,"values":{},"aiConfig":{"enabled":false,)"
              R"("instructions":"","model":"","overwriteContent":false,"inputSources":{"notes":false,)"
              R"("highlights":false,"abstract":false,"pdf_content":false}}})");

    CustomColumn existing;
    existing.displayName = QStringLiteral("Summary");
    existing.name = QStringLiteral("summary");
    existing.width = 150.0;
    existing.values.set(QStringLiteral("K1"), QStringLiteral("text"));
    // Spaces around real instructions are kept; the blank check does not change the stored text.
    editor.instructionText = QStringLiteral(" Summarise ");
    editor.overwriteContent = true;
    editor.sources = {true, false, false, true};
    // The last argument, the display name before the edit, finds the column whose width and values
    // are carried over. The key is derived again from the new name.
    const CustomColumn renamed =
        prepareColumnData(editor, QStringLiteral("Short Summary"), true,
                          {std::make_shared<const CustomColumn>(existing)}, QStringLiteral("Summary"));
    EXPECT_EQ(renamed.name, QStringLiteral("short_summary"));
    EXPECT_EQ(renamed.width, 150.0);
    EXPECT_EQ(renamed.values.value(QStringLiteral("K1")), QStringLiteral("text"));
    EXPECT_EQ(renamed.aiConfig.dump(), R"({"enabled":true,"instructions":" Summarise ","model":"gpt-4o",)"
                                       R"("overwriteContent":true,"inputSources":{"notes":true,"highlights":false,)"
                                       R"("abstract":false,"pdf_content":true}})");
}

TEST_F(AiColumnRunTest, EditorSavesInPlaceAndItsRunUnmarksEveryItem)
{
    ai::ColumnSet *set = load();
    CustomColumn summary = test::aiColumn(QStringLiteral("Summary"));
    summary.values.set(QStringLiteral("K0"), QStringLiteral("already there"));
    const ColumnPtr column = set->addColumn(summary);

    ColumnEditorState editor;
    editor.columns = set;
    editor.collectionId = kCollection;
    // K0 already has a value and the second key is empty, so K1 alone should reach the backend.
    editor.itemKeys = {QStringLiteral("K0"), QString(), QStringLiteral("K1")};
    editor.editedDisplayName = QStringLiteral("Summary");
    editor.instructionText = QStringLiteral("Summarise");
    editor.model = QStringLiteral("gpt-4o");
    editor.sources = {false, false, true, false};
    std::map<QString, int> marks;
    QStringList updated;
    // Counts marks minus releases per item, so a positive balance means a cell still shown as
    // processing.
    editor.onCellsProcessing = [&](const QStringList &keys, bool on) {
        for (const auto &key : keys)
            marks[key] += on ? 1 : -1;
    };
    editor.onColumnUpdated = [&](const QString &name) { updated.append(name); };

    const CustomColumn prepared =
        prepareColumnData(editor, QStringLiteral("Summary"), true, set->columns(), editor.editedDisplayName);
    ASSERT_TRUE(saveEditedColumn(editor, prepared));
    // Pointer equality: the save must update the column the set already holds, not put a new
    // object in its place.
    EXPECT_EQ(set->at(0), column);
    EXPECT_EQ(updated, QStringList{QStringLiteral("Summary")});

    bool markedBeforeAsking = false;
    bool keptWhileRunning = false;
    backend.onRequest = [&](const ai::ItemAnswerRequest &) {
        markedBeforeAsking = marks[QStringLiteral("K0")] > 0;
        keptWhileRunning = cells.keepActiveCell();
    };
    test::run(processWithAI(editor, prepared, *runner, cells));
    EXPECT_TRUE(keptWhileRunning);
    EXPECT_FALSE(cells.keepActiveCell());
    EXPECT_TRUE(runSleeper.waits.empty());
    EXPECT_EQ(backend.askedKeys(), QStringList{QStringLiteral("K1")});
    EXPECT_EQ(column->values.value(QStringLiteral("K0")), QStringLiteral("already there"));
    // Every item was marked in one step before the first request, and K0,
    // which needed no answer, is let go at the end too.
    EXPECT_TRUE(markedBeforeAsking);
    // At most zero, not exactly zero: an item may be released more than once, but none may stay
    // marked.
    for (const auto &[key, balance] : marks)
        EXPECT_LE(balance, 0) << key.toStdString();

    // The save looks the column up by its name before the edit and reports false when there is
    // none.
    editor.editedDisplayName = QStringLiteral("Gone");
    EXPECT_FALSE(saveEditedColumn(editor, prepared));
}

} // namespace
} // namespace folvia::ui
