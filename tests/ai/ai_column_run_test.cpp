// SPDX-License-Identifier: MIT
#include "ai_column_run_fixture.h"
#include "chat_test_harness.h"

#include <ai/ai_column_run.h>
#include <ai/ai_service_run_backend.h>
#include <ai/chat_model_catalogue.h>
#include <ai/column_store.h>
#include <ai/table_cells.h>
#include <ai/vector_store_ops.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/sql_value.h>
#include <platform/standard_folders.h>
#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <support/service_doubles.h>
#include <support/test_support.h>

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace folvia {
namespace {

using namespace std::chrono_literals;
using ai::AiColumnRun;
using ai::ColumnPtr;
using ai::ColumnSet;
using ai::CustomColumn;
using ai::ItemAnswerRequest;
using Json = nlohmann::ordered_json;

using test::aiColumn;
using test::AiColumnRunTest;
using test::kCollection;
using test::keys;
using test::kOther;
using FakeBackend = test::FakeRunBackend;

// A has text, B holds two spaces and C has no value. With overwrite off the run must ask for B and
// C and leave A alone.
TEST_F(AiColumnRunTest, WithoutOverwriteOnlyEmptyAndBlankCellsAreAskedWithTheColumnsSettings)
{
    ColumnSet *set = load();
    CustomColumn c = aiColumn(QStringLiteral("Summary"));
    c.values.set(QStringLiteral("A"), QStringLiteral("kept"));
    c.values.set(QStringLiteral("B"), QStringLiteral("  "));
    const ColumnPtr column = set->addColumn(c);

    test::run(
        runner->runAiColumnBatch(request(column, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})));

    EXPECT_EQ(backend.askedKeys(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    const auto &asked = backend.requests.front();
    EXPECT_TRUE(asked.sources.abstract);
    EXPECT_FALSE(asked.sources.notes || asked.sources.highlights || asked.sources.pdfContent);
    EXPECT_EQ(asked.prompt, QStringLiteral("Summarise"));
    EXPECT_EQ(asked.model, QStringLiteral("gpt-4o"));
    // The request helper sets no provider: it follows from the column's model, gpt-4o.
    EXPECT_EQ(asked.provider, QStringLiteral("OpenAI"));
    EXPECT_EQ(asked.groupId, QStringLiteral("4711"));
    // Two items were asked but the backend was set up once, so the setup belongs to the run and
    // not to the item.
    EXPECT_EQ(backend.initializeCalls, 1);

    EXPECT_EQ(column->values.value(QStringLiteral("A")), QStringLiteral("kept"));
    EXPECT_EQ(column->values.value(QStringLiteral("C")), QStringLiteral("Answer for C"));
    // One report for each cell written, B and C; the kept cell A is not reported.
    EXPECT_EQ(valued.size(), 2u);
    // Events still in the queue are run first, so a mark set or cleared late would show in the
    // checks below.
    test::processEvents();
    EXPECT_TRUE(cells.processingCells().isEmpty());
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

// Five items with a stored size of 2 make the batches K0 K1, K2 K3 and K4. The hook notes which
// cells are marked at the moment of each request, which shows both when marks are set and when
// they are cleared.
TEST_F(AiColumnRunTest, BatchesFollowTheStoredSizeWithPausesBetweenThem)
{
    backend.storedSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    std::vector<QStringList> markedWhenAsked;
    backend.onRequest = [&](const ItemAnswerRequest &) {
        markedWhenAsked.push_back(cells.processingRegistry().keys());
    };

    test::run(runner->runAiColumnBatch(request(column, keys(5))));

    EXPECT_EQ(backend.size, 2);
    // Three batches have two gaps, so there are two pauses and none after the last batch.
    EXPECT_EQ(runSleeper.waits, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
    ASSERT_EQ(markedWhenAsked.size(), 5u);
    // The first request already sees both cells of its batch marked, so marking comes before
    // asking. Index 2 is the first request of the second batch, and by then K0 and K1 are unmarked
    // again.
    EXPECT_EQ(markedWhenAsked[0], (QStringList{QStringLiteral("K0"), QStringLiteral("K1")}));
    EXPECT_EQ(markedWhenAsked[2], (QStringList{QStringLiteral("K2"), QStringLiteral("K3")}));
    EXPECT_EQ(markedWhenAsked[4], (QStringList{QStringLiteral("K4")}));
}

// Overwrite is on, so A is asked although it has a value. A blank answer must not wipe that value,
// and its cell must still lose its mark.
TEST_F(AiColumnRunTest, BlankAnswerLeavesTheCellAndStillUnmarksIt)
{
    CustomColumn c = aiColumn(QStringLiteral("Summary"), true);
    c.values.set(QStringLiteral("A"), QStringLiteral("old"));
    const ColumnPtr column = load()->addColumn(c);
    backend.answers[QStringLiteral("A")] = QStringLiteral(" \n ");
    backend.answers[QStringLiteral("B")] = QStringLiteral("  padded answer ");

    test::run(runner->runAiColumnBatch(request(column, {QStringLiteral("A"), QStringLiteral("B")})));

    EXPECT_EQ(column->values.value(QStringLiteral("A")), QStringLiteral("old"));
    // Blankness is judged without the spaces, but the answer is stored exactly as it came.
    EXPECT_EQ(column->values.value(QStringLiteral("B")), QStringLiteral("  padded answer "));
    EXPECT_EQ(reportedOff(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

// Six items in batches of two. K2 is held by the backend; its own request cancels the run and then
// releases the hold, so an answer is at hand when the runner notices the cancellation.
TEST_F(AiColumnRunTest, CancellingDuringTheSecondBatchDropsItAndNeverSendsTheThird)
{
    backend.storedSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.holds[QStringLiteral("K2")];
    std::vector<bool> broadcast;
    QObject::connect(runner.get(), &ai::AiColumnRunner::batchCancellationChanged,
                     [&broadcast](bool cancelled) { broadcast.push_back(cancelled); });
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        if (r.itemKey == QStringLiteral("K2")) {
            runner->cancelAiBatches();
            EXPECT_TRUE(broadcast.empty()); // delivered after the current event
            // Released after the cancellation, so the run is not left waiting and the answer for
            // K2 arrives too late to count.
            backend.holds[QStringLiteral("K2")].complete();
        }
    };
    platform::DebugLogCapture log;

    test::run(runner->runAiColumnBatch(request(column, keys(6))));

    // K3 shares a batch with K2 and is not asked any more, nor are K4 and K5 from the third batch.
    EXPECT_EQ(backend.askedKeys(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1"), QStringLiteral("K2")}));
    // The batch that ended before the cancellation keeps its answers.
    EXPECT_EQ(column->values.value(QStringLiteral("K1")), QStringLiteral("Answer for K1"));
    EXPECT_FALSE(column->values.contains(QStringLiteral("K2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Batch processing cancelled during synchronous processing")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("AI batch processing cancelled after batch completion for column: summary")));
    // Cells that were not asked must be reported as unmarked too, or the table would go on showing
    // them as busy.
    const QStringList off = reportedOff();
    for (const auto &key : {QStringLiteral("K2"), QStringLiteral("K3"), QStringLiteral("K4"), QStringLiteral("K5")})
        EXPECT_TRUE(off.contains(key)) << key.toStdString();
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
    EXPECT_TRUE(cells.processingCells().isEmpty());
    test::processEvents();
    EXPECT_EQ(broadcast, std::vector<bool>{true});

    // The next run clears the flag and says so.
    test::run(runner->runAiColumnBatch(request(column, keys(1))));
    // The flag stays set after a cancelled run until the next one starts, so it is that start
    // which clears it.
    EXPECT_FALSE(runner->batchProcessingCancelled());
    EXPECT_TRUE(log.contains(QStringLiteral("Global batch processing cancellation reset to false: false")));
    test::processEvents();
    // Both changes reach the listener through the event loop, in the order they happened.
    EXPECT_EQ(broadcast, (std::vector<bool>{true, false}));
}

// The backend holds back K1 until its request is cancelled, so this run can end only if the
// cancellation reaches the request already under way. The test before this one covers a
// cancellation noticed between items.
TEST_F(AiColumnRunTest, CancellingAbortsTheAnswerInFlightAndANewRunStartsUncancelled)
{
    backend.storedSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.untilCancelled.insert(QStringLiteral("K1"));
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        // The zero timer puts the cancellation after the current event, when the runner is already
        // waiting for K1 and no longer inside the request call.
        if (r.itemKey == QStringLiteral("K1"))
            QTimer::singleShot(0, runner.get(), [&] { runner->cancelAiBatches(); });
    };

    // Ends although K1 is never answered: its request was aborted.
    test::run(runner->runAiColumnBatch(request(column, keys(4))));

    EXPECT_EQ(backend.askedKeys(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1")}));
    // The token handed over with the request is the one that was cancelled, which is how the
    // backend learns of it.
    EXPECT_TRUE(backend.requests.back().cancellation.isCancelled());
    EXPECT_FALSE(column->values.contains(QStringLiteral("K1")));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());

    backend.onRequest = nullptr;
    test::run(runner->runAiColumnBatch(request(column, {QStringLiteral("K3")})));
    // A new run must come with a fresh token; with the old one its first request would be aborted
    // at once.
    EXPECT_FALSE(backend.requests.back().cancellation.isCancelled());
    EXPECT_EQ(column->values.value(QStringLiteral("K3")), QStringLiteral("Answer for K3"));
}

// A batch is written as a whole. K1 fails, so K0 from the same batch is not stored either, while
// K2 and K3 in the next batch are.
TEST_F(AiColumnRunTest, OneFailingItemDropsItsBatchAndTheRunGoesOn)
{
    backend.storedSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.failing.insert(QStringLiteral("K1"));
    platform::DebugLogCapture log;

    test::run(runner->runAiColumnBatch(request(column, keys(4))));

    EXPECT_FALSE(column->values.contains(QStringLiteral("K0")));
    EXPECT_FALSE(column->values.contains(QStringLiteral("K1")));
    EXPECT_EQ(column->values.value(QStringLiteral("K3")), QStringLiteral("Answer for K3"));
    // The text nests three levels: the provider's failure, the item it belongs to, and the batch
    // that gave up.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Error processing batch: Exception: Batch processing failed: Exception: Processing failed for item K1: "
        "Exception: provider refused")));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

// Goes through the states of a column's AI settings on one set: switched off, damaged, without a
// model, and with blank instructions. The order matters, since later checks count on the earlier
// runs having asked and marked nothing.
TEST_F(AiColumnRunTest, ColumnSettingsDecideWhetherAndHowTheRunGoesOn)
{
    ColumnSet *set = load();
    // AI off: nothing at all.
    CustomColumn off = aiColumn(QStringLiteral("Off"));
    off.aiConfig["enabled"] = false;
    test::run(runner->runAiColumnBatch(request(set->addColumn(off), keys(2))));
    EXPECT_TRUE(backend.requests.empty());

    // A damaged aiConfig fails the run before any cell is marked.
    for (const Json &bad : {Json("text"), Json{{"enabled", "yes"}}}) {
        CustomColumn broken = aiColumn(QStringLiteral("Broken"));
        broken.aiConfig = bad;
        // The set's size makes the names differ: it holds one column before the first round and
        // two before the second, which gives broken_1 and broken_2.
        broken.name = QStringLiteral("broken_") + QString::number(set->size());
        EXPECT_THROW(test::run(runner->runAiColumnBatch(request(set->addColumn(broken), keys(2)))), platform::AppError);
    }
    // Covers the switched-off run as well: neither it nor the damaged ones touched a cell.
    EXPECT_TRUE(processing.empty());

    // No model: every batch fails, every cell is let go.
    CustomColumn noModel = aiColumn(QStringLiteral("No Model"));
    noModel.aiConfig.erase("model");
    test::run(runner->runAiColumnBatch(request(set->addColumn(noModel), keys(4))));
    EXPECT_TRUE(backend.requests.empty());
    // The list was empty until now, so the four entries all come from this run: its cells were
    // marked and let go although nothing was asked.
    EXPECT_EQ(reportedOff().size(), 4);

    // Blank instructions: the header text is asked; the column keeps its own.
    CustomColumn blank = aiColumn(QStringLiteral("Key Findings"));
    blank.aiConfig["instructions"] = "  ";
    const ColumnPtr blankColumn = set->addColumn(blank);
    test::run(runner->runAiColumnBatch(request(blankColumn, keys(1))));
    ASSERT_EQ(backend.requests.size(), 1u);
    // The prompt is the header as the user sees it, not the derived column name.
    EXPECT_EQ(backend.requests[0].prompt, QStringLiteral("Key Findings"));
    // The header stands in for the request alone; the stored setting is still the two spaces.
    EXPECT_EQ(blankColumn->aiConfig["instructions"], "  ");
}

// The one cell is filled and overwrite is off, so nothing is left to ask. The user is told so, and
// the backend gets no request.
TEST_F(AiColumnRunTest, NothingToAnswerShowsNoItemsToProcess)
{
    CustomColumn c = aiColumn(QStringLiteral("Summary"));
    c.values.set(QStringLiteral("K0"), QStringLiteral("done"));
    test::run(runner->runAiColumnBatch(request(load()->addColumn(c), keys(1))));
    test::processEvents();
    ASSERT_EQ(notifications.notifications().size(), 1);
    const auto shown = notifications.notifications().front();
    EXPECT_EQ(shown->message(), QStringLiteral("No items to process"));
    EXPECT_EQ(shown->type(), storage::NotificationType::info);
    EXPECT_EQ(shown->duration(), 5000ms);
    EXPECT_TRUE(backend.requests.empty());
}

// Both runs get a column made on the spot that no set knows, so the runner itself has to bring it
// into the stored list.
TEST_F(AiColumnRunTest, ColumnMissingFromTheStoredListIsAppendedAndANewRowHoldsOnlyIt)
{
    // No row yet: the run's column becomes the collection's only column.
    test::run(runner->runAiColumnBatch(
        request(std::make_shared<const CustomColumn>(aiColumn(QStringLiteral("New"))), keys(2), kOther)));
    // A stored list without the column gets it appended.
    ColumnSet *set = load();
    set->addColumn(aiColumn(QStringLiteral("Existing")));
    test::run(runner->runAiColumnBatch(
        request(std::make_shared<const CustomColumn>(aiColumn(QStringLiteral("Added"))), keys(1))));

    // Flushes and opens everything again, so the checks below read what reached the database and
    // not what was in memory.
    makeStore();
    ColumnSet *other = load(kOther);
    ASSERT_EQ(other->size(), 1);
    EXPECT_EQ(other->at(0)->values.value(QStringLiteral("K1")), QStringLiteral("Answer for K1"));
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 2);
    // The added column stands behind the existing one, so appending does not disturb the user's
    // order.
    EXPECT_EQ(again->at(1)->name, QStringLiteral("added"));
    EXPECT_EQ(again->at(1)->values.value(QStringLiteral("K0")), QStringLiteral("Answer for K0"));
}

// Two runs write to the same set while the user edits a third column and resizes one that is being
// filled. After a restart no writer may have lost another's change.
TEST_F(AiColumnRunTest, TwoColumnsRunAtOnceWhileACellIsEditedAndARestartFindsEverything)
{
    ColumnSet *set = load();
    const ColumnPtr first = set->addColumn(aiColumn(QStringLiteral("First")));
    const ColumnPtr second = set->addColumn(aiColumn(QStringLiteral("Second")));
    const ColumnPtr notes = set->addColumn(aiColumn(QStringLiteral("My Notes")));
    bool edited = false;
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        // Both runs ask for K3, so the flag makes sure that the edit happens once, in the middle
        // of the work.
        if (!edited && r.itemKey == QStringLiteral("K3")) {
            edited = true;
            set->setCellValue(notes, QStringLiteral("K0"), QStringLiteral("typed by the user"));
            set->setWidth(first, 333.0);
        }
    };

    // QCoro tasks start when they are created, so the second run begins before the first is
    // awaited and the two overlap.
    auto one = runner->runAiColumnBatch(request(first, keys(8)));
    auto two = runner->runAiColumnBatch(request(second, keys(8)));
    test::run(std::move(one));
    test::run(std::move(two));
    // Eight items for each of the two columns; the edited column is not part of a run.
    EXPECT_EQ(backend.requests.size(), 16u);
    EXPECT_TRUE(edited);

    makeStore();
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 3);
    for (int i = 0; i < 8; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        EXPECT_EQ(again->find(QStringLiteral("first"))->values.value(key), QStringLiteral("Answer for ") + key);
        EXPECT_EQ(again->find(QStringLiteral("second"))->values.value(key), QStringLiteral("Answer for ") + key);
    }
    EXPECT_EQ(again->find(QStringLiteral("my_notes"))->values.value(QStringLiteral("K0")),
              QStringLiteral("typed by the user"));
    // The width was set while answers were being written to this very column, so it shows that
    // saving values does not put back the old width.
    EXPECT_EQ(again->find(QStringLiteral("first"))->width, 333.0);
}

// An answer must go to the collection its run was started for, even when another one gains a
// column of the same name meanwhile.
TEST_F(AiColumnRunTest, LateAnswersGoToTheirOwnCollection)
{
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    ColumnSet *shown = load(kOther);
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        // The user has moved on to another collection with a same-named column.
        if (r.itemKey == QStringLiteral("K1") && shown->size() == 0)
            shown->addColumn(aiColumn(QStringLiteral("Summary")));
    };
    test::run(runner->runAiColumnBatch(request(column, keys(3))));

    makeStore();
    // The three answers are in the collection of the run, and the same-named column in the other
    // one stays empty.
    EXPECT_EQ(load()->at(0)->values.size(), 3);
    ASSERT_EQ(load(kOther)->size(), 1);
    EXPECT_EQ(load(kOther)->at(0)->values.size(), 0);
}

// --- Against the real AI service ---------------------------------------------

// Fills a column for a collection through the AI service and each fake chat
// provider in turn, and finds every answer in the stored list afterwards.
TEST(AiColumnRunEndToEnd, EveryProviderFillsAColumnThatIsStored)
{
    test::ChatHarness h;
    h.set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
    h.set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
    h.set(storage::prefs::kEmbeddingApiKey.key(), h.embeddings.apiKey());
    test::ManualClock clock;
    storage::IndexDatabase index{h.paths, h.sleeper};
    storage::VectorStore vectors{h.paths, h.sleeper, clock};
    ai::VectorStoreOps ops{vectors, index, h.notifications};
    // The service needs the index and the vector operations to read the text of an item; the items
    // stored below supply it.
    h.service->setItemSources(index, ops);
    const QStringList items{QStringLiteral("ITEM0001"), QStringLiteral("ITEM0002")};
    for (const auto &key : items) {
        storage::ItemRecord item;
        item.itemKey = key;
        item.title = QStringLiteral("Paper ") + key;
        // The columns use the abstract as their only source, so a title and an abstract are enough
        // for an item here.
        item.abstract = QStringLiteral("The abstract of ") + key;
        test::run(index.upsertItem(item));
    }

    test::RecordingSleeper writeSleeper;
    ai::ColumnStore store{index, clock, writeSleeper};
    ai::TableCells cells;
    ai::AIServiceRunBackend backend{*h.service};
    ai::AiColumnRunner runner{backend, store, cells, h.notifications, h.sleeper};
    ColumnSet *set = test::run(store.load(kCollection));

    for (const auto provider : test::ChatHarness::kProviders) {
        const QString name = test::chatProviderName(provider);
        SCOPED_TRACE(name.toStdString());
        const QStringList models = ai::ChatModelCatalogue::modelsOf(name);
        // A provider without models in the catalogue gets a made-up name, which providerOfModel
        // must still lead back to it.
        const QString model = models.isEmpty() ? QStringLiteral("my-local-model") : models.front();
        // The run finds its provider through the model, so a wrong match would send the questions
        // to another fake server. The test stops here rather than fail in a less clear way later.
        ASSERT_EQ(ai::providerOfModel(model), name);
        // The reply names its provider, so the cell's text proves which server answered.
        h.server(provider).setReply(QStringLiteral("Answer from ") + name);
        CustomColumn column;
        column.displayName = QStringLiteral("By ") + name;
        column.name = ai::deriveColumnName(column.displayName);
        column.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), model, false, {false, false, true, false});
        const ColumnPtr added = set->addColumn(column);
        AiColumnRun run;
        run.collectionId = kCollection;
        run.column = added;
        run.itemKeys = items;
        test::run(runner.runAiColumnBatch(run));
        for (const auto &key : items)
            EXPECT_EQ(added->values.value(key), QStringLiteral("Answer from ") + name);
    }

    test::run(store.flushAll());
    // A second store over the same index has nothing in memory, so what it loads was written to
    // the database.
    ai::ColumnStore again{index, clock, writeSleeper};
    ColumnSet *stored = test::run(again.load(kCollection));
    // One column for each provider in the loop.
    ASSERT_EQ(stored->size(), 5);
    for (int i = 0; i < stored->size(); ++i)
        EXPECT_EQ(stored->at(i)->values.size(), 2) << stored->at(i)->name.toStdString();
}

// The columns database may grow no further (as on a disk with no room left:
// SQLite reports SQLITE_FULL either way), or again as it likes.
void limitColumnsDatabase(storage::IndexDatabase &database, bool full)
{
    // SQLite ties max_page_count to a connection and does not keep it in the file, so it is set
    // through the database's own handle and not through a second connection.
    auto db = test::run(database.getColumnsDatabase());
    test::run(db->run([full](platform::sqlite::Connection &c) {
        // With the limit at the present page count the file cannot grow, so a write that needs a
        // new page fails. Otherwise the limit is 1 << 30, or 1,073,741,824 pages; the shift binds
        // tighter than the conditional.
        const qint64 pages = platform::sqlite::toInt64(c.query("PRAGMA page_count").front().at(0));
        c.execScript("PRAGMA max_page_count = " + std::to_string(full ? pages : qint64(1) << 30));
    }));
}

// Lets a test watch a spawned run from outside. The flag must outlive the task, and it stays false
// when the task throws, so the waiting test then fails.
QCoro::Task<> markWhenDone(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

// Twelve items in batches of three. The first batch meets the full disk while the second is held
// back, the third and fourth must not be asked, and a later run with room again must finish the
// work.
TEST_F(AiColumnRunTest, AFullDiskStopsTheRunAndWhatItHeldIsStoredOnceThereIsRoom)
{
    backend.storedSize = 3;
    ColumnSet *set = load();
    const ColumnPtr column = set->addColumn(aiColumn(QStringLiteral("Summary")));
    // The empty column is stored while there is still room, so what fails later is the writing of
    // the answers.
    test::run(set->flush());
    // Answers larger than a page: every store needs room the file lacks.
    for (const QString &key : keys(12))
        backend.answers[key] = QString(100'000, u'x') + key;
    limitColumnsDatabase(*database, true);
    // The second batch waits until a store has met the full disk.
    backend.holds[QStringLiteral("K3")];
    bool done = false;
    // Spawned and not awaited, because the test has to wait for the full disk and release K3 while
    // the run is still going.
    platform::spawn(markWhenDone(runner->runAiColumnBatch(request(column, keys(12))), &done), nullptr,
                    QStringLiteral("run"));
    // The answers of the first batch are what the store is trying to write at this point.
    ASSERT_TRUE(test::waitUntil([&] { return set->isOutOfSpace(); }));
    backend.holds[QStringLiteral("K3")].complete();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    // The batch in flight was answered and is kept; nothing more was bought.
    EXPECT_EQ(backend.askedKeys(), keys(6));
    // The six answers are held in memory, although the database could not take them.
    EXPECT_EQ(column->values.size(), 6);
    for (const QString &key : keys(12))
        EXPECT_TRUE(reportedOff().contains(key)) << key.toStdString();
    EXPECT_TRUE(cells.processingCells().isEmpty());
    test::processEvents();
    QStringList shown;
    for (const auto &n : notifications.notifications())
        shown.append(n->message());
    // Comparing the whole list also proves that the message is shown once and not for each failed
    // write.
    EXPECT_EQ(shown, QStringList{QString::fromLatin1(ai::kWorkspaceDiskFullText)});

    // Started again on the full disk, a run buys nothing.
    test::run(runner->runAiColumnBatch(request(column, keys(12))));
    // Still the six from before: the run has to see that the disk is full before it asks for
    // anything.
    EXPECT_EQ(backend.requests.size(), 6u);

    // With room again the next run stores what was held, then goes on.
    limitColumnsDatabase(*database, false);
    test::run(runner->runAiColumnBatch(request(column, keys(12))));
    EXPECT_FALSE(set->isOutOfSpace());
    // Overwrite is off and six cells are filled, so this run asks for the other six, K6 to K11.
    EXPECT_EQ(backend.requests.size(), 12u);
    makeStore();
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 1);
    // All twelve values are read back after a restart, so the ones held during the full disk were
    // stored as well.
    EXPECT_EQ(again->at(0)->values.size(), 12);
}

} // namespace
} // namespace folvia
