// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <ui/table/items_table_state.h>

#include <storage/notification_manager.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::itemKey;
using test::ui::kReadingList;
using test::ui::kThesis;

class ItemsStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.seed(kReadingList, 5);
        env.seed(kThesis, 3, {}, 100);
        env.lib.fill(test::ui::nestedCollections());
    }

    std::unique_ptr<ItemsTableState> startState()
    {
        auto state = std::make_unique<ItemsTableState>(env.services());
        state->start();
        return state;
    }

    QStringList errorMessages() const
    {
        QStringList messages;
        for (const auto &notification : env.lib.notifications.notifications())
            messages << notification->message() + QStringLiteral(" / ") + notification->errorCode().value_or(QString());
        return messages;
    }

    test::ui::TableEnv env;
};

// View mode, row height and sort come back after a restart; a stored mode
// that names no mode gives comfortable.
TEST_F(ItemsStateTest, ViewModeAndSortSurviveARestart)
{
    env.select(kReadingList);
    {
        auto state = startState();
        ASSERT_TRUE(waitUntil([&] { return state->columnSet() != nullptr; }));
        state->setViewMode(ViewMode::expanded);
        run(state->sortBy(QStringLiteral("author"), false));
        ASSERT_TRUE(waitUntil([&] {
            return run(env.lib.preferences.getString(QStringLiteral("sort_prefs_AAAA1111"))).has_value() &&
                   run(env.lib.preferences.getString(QStringLiteral("viewMode"))).has_value();
        }));
    }
    EXPECT_EQ(run(env.lib.preferences.getString(QStringLiteral("sort_prefs_AAAA1111"))),
              std::optional<QString>(R"({"column":"author","ascending":false})"));
    EXPECT_EQ(run(env.lib.preferences.getString(QStringLiteral("viewMode"))), std::optional<QString>("expanded"));
    auto again = startState();
    ASSERT_TRUE(waitUntil([&] { return again->viewMode() == ViewMode::expanded && !again->sortAscending(); }));
    EXPECT_EQ(again->sortColumn(), "author");
    EXPECT_EQ(again->rowMetrics().height, 300);
    EXPECT_EQ(again->rowMetrics().lines, 100);

    run(env.lib.preferences.setString(QStringLiteral("viewMode"), QStringLiteral("ViewMode.compact")));
    auto third = startState();
    run(third->loadViewSettings());
    EXPECT_EQ(third->viewMode(), ViewMode::comfortable);
    EXPECT_EQ(rowMetrics(ViewMode::compact, 300).height, 40);
    EXPECT_EQ(rowMetrics(ViewMode::expanded, 80).lines, 2);

    // A mode and a row height chosen while the stored ones are still being
    // read are kept when the read ends.
    run(env.lib.preferences.setString(QStringLiteral("viewMode"), QStringLiteral("expanded")));
    run(env.lib.preferences.setDouble(QStringLiteral("expandedRowHeight"), 500.0));
    auto fourth = startState();
    fourth->setViewMode(ViewMode::compact);
    run(fourth->saveExpandedRowHeight(250.0));
    run(fourth->loadViewSettings());
    EXPECT_EQ(fourth->viewMode(), ViewMode::compact);
    EXPECT_EQ(fourth->expandedRowHeight(), 250.0);
}

// A list that cannot be read is shown as such, blocks every column change
// and is never stored over, not even by a resize end or a cell edit.
TEST_F(ItemsStateTest, AnUnreadableColumnListIsNeverStoredOver)
{
    const QString damaged = QStringLiteral(R"([{"name":5}])");
    env.storeRawColumns(kReadingList, damaged);
    env.select(kReadingList);
    auto state = startState();
    ASSERT_TRUE(waitUntil([&] { return state->columnSet() != nullptr; }));
    EXPECT_FALSE(state->columnsEditable());
    // The notification lands after the current event.
    EXPECT_TRUE(waitUntil([&] {
        return errorMessages().contains(QStringLiteral("Unable to load custom columns. / 102"));
    })) << errorMessages().join(u'\n').toStdString();
    EXPECT_THROW(state->addColumn(test::ui::textColumn(QStringLiteral("New"))), std::exception);
    state->setColumnWidth(QStringLiteral("summary"), 400);
    state->deleteColumn(QStringLiteral("summary"));
    state->saveCellEdit(itemKey(0), QStringLiteral("summary"), QStringLiteral("text"));
    run(state->saveCustomColumns());
    run(env.store->flushAll());
    EXPECT_EQ(env.storedColumns(kReadingList), std::optional<QString>(damaged));
}

// In the program the library state loads the selection's columns into the
// same store and reports the failure (code 103); the page then adds none of
// its own, so the user sees one notification.
TEST_F(ItemsStateTest, AFailureTheLibraryReportsIsNotReportedAgain)
{
    env.storeRawColumns(kThesis, QStringLiteral(R"([{"name":5}])"));
    env.select(kThesis);
    ItemsTableServices services = env.services();
    services.libraryReportsColumnLoadFailures = true;
    ItemsTableState state(services);
    state.start();
    ASSERT_TRUE(
        waitUntil([&] { return state.columnSet() && state.columnSet()->loadState() == ai::ColumnLoadState::failed; }));
    EXPECT_FALSE(state.columnsEditable());
    test::processEvents();
    EXPECT_EQ(errorMessages(), QStringList{});
}

// An answer that arrives after the selection moved on goes into its own
// collection's list; the list in view is untouched, and both are stored.
TEST_F(ItemsStateTest, ALateAnswerGoesToItsOwnCollection)
{
    env.select(kReadingList);
    auto state = startState();
    ASSERT_TRUE(waitUntil([&] { return state->columnsEditable(); }));
    const ai::ColumnPtr reading = state->addColumn(test::ui::textColumn(QStringLiteral("Summary")));
    ai::ColumnSet *readingSet = state->columnSet();

    env.select(kThesis);
    ASSERT_TRUE(waitUntil([&] { return state->columnsCollectionKey() == kThesis && state->columnsEditable(); }));
    ai::ColumnSet *thesisSet = state->columnSet();
    ASSERT_NE(thesisSet, readingSet);
    state->addColumn(test::ui::textColumn(QStringLiteral("Summary")));
    // The run of the reading list answers now.
    ASSERT_TRUE(readingSet->setCellValue(reading, itemKey(2), QStringLiteral("late answer")));
    EXPECT_EQ(thesisSet->find(QStringLiteral("summary"))->values.size(), 0);
    run(env.store->flushAll());
    EXPECT_TRUE(env.storedColumns(kReadingList)->contains(QStringLiteral("late answer")));
    EXPECT_FALSE(env.storedColumns(kThesis)->contains(QStringLiteral("late answer")));
}

// Every mark and unmark counts, however close together; the cancellation
// broadcast clears them all.
TEST_F(ItemsStateTest, ProcessingMarksKeepEveryChange)
{
    auto state = startState();
    state->setCellProcessing(itemKey(0), QStringLiteral("summary"), true);
    state->setCellProcessing(itemKey(0), QStringLiteral("summary"), false);
    EXPECT_TRUE(state->processingMarks().isEmpty());
    state->setCellProcessing(itemKey(0), QStringLiteral("summary"), true);
    state->setCellProcessing(itemKey(1), QStringLiteral("summary"), true);
    state->setCellProcessing(itemKey(1), QStringLiteral("method"), true);
    EXPECT_EQ(state->processingMarks().size(), 2);
    state->onAiRunsCancelled(false);
    EXPECT_EQ(state->processingMarks().size(), 2);
    state->onAiRunsCancelled(true);
    EXPECT_TRUE(state->processingMarks().isEmpty());

    state->setHoveredCell(itemKey(0), QStringLiteral("summary"), true);
    state->setActiveEditorCell(CellRef{itemKey(0), QStringLiteral("summary")});
    state->setHoveredCell(itemKey(1), QStringLiteral("summary"), true); // editor open: the highlight stays
    EXPECT_EQ(state->hoveredCell()->itemKey, itemKey(0));
    state->setHoveredCell(itemKey(1), QStringLiteral("summary"), false);
    EXPECT_FALSE(state->hoveredCell());
}

} // namespace
} // namespace folvia::ui
