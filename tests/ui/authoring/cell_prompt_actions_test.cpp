// SPDX-License-Identifier: MIT
#include "../../ai/fake_run_backend.h"

#include <ui/authoring/prompt_palette_state.h>

#include <ai/table_cells.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/index_database.h>
#include <storage/workspace_paths.h>

#include <support/test_support.h>

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace folvia {
namespace {

using ai::CustomPrompt;
using ui::CellPromptActions;
using ui::CellSubmitRequest;
using ui::PromptPaletteState;

// Checks how a prompt or a column's AI settings become a request for one cell, using a fake
// backend and an index database under a temporary folder. A test builds a palette state whose
// submit callback records the request, starts an action on it and drives the returned task with
// test::run. It then reads the recorded requests, the state's active flag and the cells'
// processing registry. The members are built from one another in declared order, so a new one goes
// after those it needs.
class CellPromptActionsTest : public ::testing::Test {
protected:
    CellPromptActionsTest()
    {
        QDir().mkpath(root.file(QStringLiteral("workspace")));
        // The constructor body runs after the members are built, so database and actions already
        // exist when the key is written; it must be in place before the first call that opens the
        // database.
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey),
                            root.file(QStringLiteral("workspace")));
    }

    // Prompts of nullopt mean no list at all, which differs from an empty one: the log then gives
    // the count as null.
    std::shared_ptr<PromptPaletteState> palette(QString filter = QString(),
                                                std::optional<QList<CustomPrompt>> prompts = std::nullopt)
    {
        auto state = std::make_shared<PromptPaletteState>();
        state->itemKey = QStringLiteral("ITEM0001");
        state->columnName = QStringLiteral("summary");
        state->filterText = std::move(filter);
        state->prompts = std::move(prompts);
        // The state owns this callback, so it is captured as a raw pointer; a shared one would
        // form a cycle and never be freed.
        state->onClose = [this, raw = state.get()] {
            ++closed;
            raw->shown = false;
        };
        state->submit = recordingSubmit();
        return state;
    }

    // Records each request and whether the cell was marked while it ran.
    ui::CellSubmit recordingSubmit()
    {
        // This lambda is a coroutine, and its captured this lives in the closure, not in the
        // coroutine frame: the CellSubmit that holds it must outlive the run.
        return [this](CellSubmitRequest request) -> QCoro::Task<> {
            // Read before the first suspension, while the action still waits for this submit. An
            // item without marks gives an empty entry and so false.
            markedDuringSubmit = cells.processingRegistry().value(request.itemKey).contains(request.columnName);
            submitted.push_back(request);
            // Suspends once, so that the action is still running when a test makes its second
            // call.
            auto later = platform::afterCurrentEvent();
            co_await std::move(later);
            if (failSubmit)
                throw platform::AppError(QStringLiteral("no key"));
        };
    }

    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    test::RecordingSleeper sleeper;
    storage::IndexDatabase database{paths, sleeper};
    ai::TableCells cells;
    test::FakeRunBackend backend;
    CellPromptActions actions{cells, backend, database};
    std::vector<CellSubmitRequest> submitted;
    bool markedDuringSubmit = false;
    bool failSubmit = false;
    int closed = 0;
};

TEST_F(CellPromptActionsTest, TypedTextUsesEverySourceAndASavedPromptItsOwnFlags)
{
    const CustomPrompt abstractOnly(QStringLiteral("Summarize"), QString(), QStringLiteral("gpt-4o"), false, false,
                                    true, false);
    const CustomPrompt typed(QStringLiteral("compare the methods"), QString(), QStringLiteral("gpt-4o"));
    struct Case {
        const char *name;
        QString filter;
        CustomPrompt chosen;
        QString sources;
    };
    const QString all = QStringLiteral(R"({"notes":true,"highlights":true,"abstract":true,"pdf_content":true})");
    const QString own = QStringLiteral(R"({"notes":false,"highlights":false,"abstract":true,"pdf_content":false})");
    // SUMMARIZE differs from the saved title Summarize in case alone and counts as that prompt, so
    // its own flags apply: abstract on, the other three off. The first filter matches no title and
    // gets the four sources on.
    const Case cases[] = {
        {"typed text no prompt has", QStringLiteral("compare the methods"), typed, all},
        {"saved prompt equal to the filter in another case", QStringLiteral("SUMMARIZE"), abstractOnly, own},
        {"saved prompt with an empty filter", QString(), abstractOnly, own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        submitted.clear();
        auto state = palette(c.filter, QList<CustomPrompt>{abstractOnly});
        test::run(actions.handlePromptAction(state, c.chosen, state->itemKey, state->submit));
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(submitted[0].sourcesJson, c.sources);
        EXPECT_EQ(submitted[0].instructions, c.chosen.instructions());
        EXPECT_EQ(submitted[0].columnName, QStringLiteral("summary"));
    }
}

TEST_F(CellPromptActionsTest, PromptActionMarksTheCellWhileItRunsAndIgnoresASecondTap)
{
    const CustomPrompt prompt(QStringLiteral("Summarize"), QString(), QStringLiteral("gpt-4o"));
    auto state = palette(QString(), std::nullopt);
    platform::DebugLogCapture log;
    failSubmit = true;

    // A QCoro task starts at the call and runs to its first suspension, so the first action is
    // already in progress when the second is called.
    auto first = actions.handlePromptAction(state, prompt, state->itemKey, state->submit);
    auto second = actions.handlePromptAction(state, prompt, state->itemKey, state->submit);
    // test::run rethrows what a task throws, so getting past it shows that the action caught the
    // submit's error itself.
    test::run(std::move(first));
    test::run(std::move(second));

    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_TRUE(markedDuringSubmit);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(state->promptRunActive);
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: Available prompts count: null")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error in _handlePromptAction: Exception: no key")));
}

TEST_F(CellPromptActionsTest, ColumnActionRunsTheColumnsSettingsWithItsFallbacks)
{
    auto withConfig = [](nlohmann::ordered_json config) {
        ai::CustomColumn column;
        column.name = QStringLiteral("summary");
        column.displayName = QStringLiteral("Summary");
        column.aiConfig = std::move(config);
        return std::make_shared<const ai::CustomColumn>(column);
    };

    // No model and no sources: the documented default model, no sources.
    auto state = palette();
    state->column = withConfig({{"enabled", true}, {"instructions", "Summarise"}});
    test::run(actions.handleColumnAIAction(state));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(submitted[0].instructions, QStringLiteral("Summarise"));
    EXPECT_EQ(submitted[0].sourcesJson, QStringLiteral("{}"));
    EXPECT_EQ(submitted[0].sources, ai::SourceFlags{});
    EXPECT_TRUE(markedDuringSubmit);
    EXPECT_EQ(backend.initializeCalls, 1);

    // Sources go in the column's own order and typed.
    submitted.clear();
    // ordered_json keeps insertion order, so pdf_content stays ahead of notes in the submitted
    // text. Without an instructions key the request carries an empty text.
    state->column =
        withConfig({{"model", "claude-3-haiku"}, {"inputSources", {{"pdf_content", true}, {"notes", false}}}});
    test::run(actions.handleColumnAIAction(state));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].sourcesJson, QStringLiteral(R"({"pdf_content":true,"notes":false})"));
    EXPECT_TRUE(submitted[0].sources.pdfContent);
    EXPECT_TRUE(submitted[0].instructions.isEmpty());

    // Without aiConfig the action ends silently and lets the cell go.
    submitted.clear();
    state->column = nullptr;
    test::run(actions.handleColumnAIAction(state));
    EXPECT_TRUE(submitted.empty());
    EXPECT_FALSE(state->columnRunActive);
    EXPECT_TRUE(cells.processingRegistry().isEmpty());

    // A second tap while one runs does nothing.
    state->column = withConfig({{"model", "gpt-4o"}});
    auto first = actions.handleColumnAIAction(state);
    auto second = actions.handleColumnAIAction(state);
    // Neither task has been awaited yet. The flag must still be set: the ignored second call may
    // not clear what the first one set.
    EXPECT_TRUE(state->columnRunActive);
    test::run(std::move(first));
    test::run(std::move(second));
    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_FALSE(state->columnRunActive);
}

TEST_F(CellPromptActionsTest, AvailableSourcesCountAPdfWithoutTextAndFailuresGiveNone)
{
    storage::ItemRecord paper;
    paper.itemKey = QStringLiteral("ITEM0001");
    paper.title = QStringLiteral("Paper");
    paper.abstract = QStringLiteral("An abstract");
    storage::ItemRecord pdf;
    pdf.itemKey = QStringLiteral("ATTACH01");
    pdf.parentItemKey = paper.itemKey;
    // Parent key and content type tie this record to the paper as its PDF; pdfContent is expected
    // although no extracted text is stored.
    pdf.contentType = QStringLiteral("application/pdf");
    test::run(database.upsertItem(paper));
    test::run(database.upsertItem(pdf));

    const auto sources = test::run(actions.getAvailableSources(paper.itemKey));
    ASSERT_TRUE(sources);
    EXPECT_TRUE(sources->pdfContent);
    EXPECT_TRUE(sources->abstract);
    EXPECT_FALSE(sources->notes);
    EXPECT_FALSE(sources->highlights);

    // A workspace that cannot be opened.
    const QString blocker = root.file(QStringLiteral("blocker"));
    // An ordinary file stands where the workspace's parent folder would be, so nothing can be
    // created at blocker/inside.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), blocker + QStringLiteral("/inside"));
    storage::IndexDatabase broken{paths, sleeper};
    CellPromptActions failing{cells, backend, broken};
    platform::DebugLogCapture log;
    // An empty optional reports the failure; the error goes to the log and is not thrown.
    EXPECT_FALSE(test::run(failing.getAvailableSources(paper.itemKey)));
    EXPECT_TRUE(log.contains(QStringLiteral("Error getting available sources")));
}

} // namespace
} // namespace folvia
