// SPDX-License-Identifier: MIT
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

const QString kCollection = QStringLiteral("COLL0001");
const QString kOther = QStringLiteral("COLL0002");

using folvia::test::NullErrorLog;

// Answers "Answer for <key>" after the current event, or as scripted: a
// failure, a blank text, or an answer held until the test releases it.
class FakeBackend final : public ai::AiRunBackend {
public:
    int getBatchSize() const override { return storedBatchSize; }
    int batchSize() const override { return size; }
    void setBatchSize(int s) override
    {
        if (s > 0)
            size = s;
    }
    QCoro::Task<> initialize() override
    {
        ++initializeCalls;
        co_return;
    }
    QCoro::Task<> prepareSimilarity() override { co_return; }

    QCoro::Task<QString> generateItemResponse(ItemAnswerRequest request) override
    {
        requests.push_back(request);
        if (onRequest)
            onRequest(request);
        if (auto held = holds.find(request.itemKey); held != holds.end()) {
            auto waiting = held->second.wait();
            co_await std::move(waiting);
        } else if (untilCancelled.contains(request.itemKey)) {
            // A provider that never answers: only the run's cancellation ends it.
            platform::Completer<> aborted;
            const auto subscription = request.cancellation.onCancelled([aborted]() mutable {
                aborted.fail(std::make_exception_ptr(platform::AppError(QStringLiteral("aborted"))));
            });
            auto waiting = aborted.wait();
            co_await std::move(waiting);
        } else {
            auto later = platform::afterCurrentEvent();
            co_await std::move(later);
        }
        if (failing.contains(request.itemKey))
            throw platform::AppError(QStringLiteral("provider refused"));
        if (auto scripted = answers.find(request.itemKey); scripted != answers.end())
            co_return scripted->second;
        co_return QStringLiteral("Answer for ") + request.itemKey;
    }

    QStringList askedKeys() const
    {
        QStringList keys;
        for (const auto &r : requests)
            keys.append(r.itemKey);
        return keys;
    }

    int storedBatchSize = 5;
    int size = 3;
    int initializeCalls = 0;
    std::vector<ItemAnswerRequest> requests;
    std::function<void(const ItemAnswerRequest &)> onRequest;
    std::map<QString, platform::Completer<>> holds;
    QSet<QString> untilCancelled;
    QSet<QString> failing;
    std::map<QString, QString> answers;
};

CustomColumn aiColumn(const QString &displayName, bool overwrite = false)
{
    CustomColumn c;
    c.displayName = displayName;
    c.name = ai::deriveColumnName(displayName);
    c.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), overwrite,
                                     {false, false, true, false});
    return c;
}

QStringList keys(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("K%1").arg(i));
    return list;
}

class AiColumnRunTest : public ::testing::Test {
protected:
    AiColumnRunTest()
    {
        QDir().mkpath(root.file(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey),
                            root.file(QStringLiteral("workspace")));
        makeStore();
    }

    void makeStore()
    {
        runner.reset();
        if (store)
            test::run(store->flushAll());
        store.reset();
        database = std::make_unique<storage::IndexDatabase>(paths, dbSleeper);
        store = std::make_unique<ai::ColumnStore>(*database, clock, writeSleeper);
        runner = std::make_unique<ai::AiColumnRunner>(backend, *store, cells, notifications, runSleeper);
    }

    ColumnSet *load(const QString &id = kCollection) { return test::run(store->load(id)); }

    AiColumnRun request(ColumnPtr column, QStringList itemKeys, std::optional<QString> collection = kCollection)
    {
        AiColumnRun run;
        run.collectionId = std::move(collection);
        run.column = std::move(column);
        run.itemKeys = std::move(itemKeys);
        run.groupId = QStringLiteral("4711");
        run.onProcessingChanged = [this](const QString &key, bool on) { processing.push_back({key, on}); };
        run.onValueChanged = [this](const QString &key, const QString &answer) { valued.push_back({key, answer}); };
        return run;
    }

    QStringList reportedOff() const
    {
        QStringList off;
        for (const auto &[key, on] : processing)
            if (!on)
                off.append(key);
        return off;
    }

    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    test::RecordingSleeper dbSleeper;
    test::RecordingSleeper writeSleeper;
    test::RecordingSleeper runSleeper;
    test::ManualClock clock;
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    ai::TableCells cells;
    FakeBackend backend;
    std::unique_ptr<storage::IndexDatabase> database;
    std::unique_ptr<ai::ColumnStore> store;
    std::unique_ptr<ai::AiColumnRunner> runner;
    std::vector<std::pair<QString, bool>> processing;
    std::vector<std::pair<QString, QString>> valued;
};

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
    EXPECT_EQ(asked.provider, QStringLiteral("OpenAI"));
    EXPECT_EQ(asked.groupId, QStringLiteral("4711"));
    EXPECT_EQ(backend.initializeCalls, 1);

    EXPECT_EQ(column->values.value(QStringLiteral("A")), QStringLiteral("kept"));
    EXPECT_EQ(column->values.value(QStringLiteral("C")), QStringLiteral("Answer for C"));
    EXPECT_EQ(valued.size(), 2u);
    test::processEvents();
    EXPECT_TRUE(cells.processingCells().isEmpty());
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

TEST_F(AiColumnRunTest, BatchesFollowTheStoredSizeWithPausesBetweenThem)
{
    backend.storedBatchSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    std::vector<QStringList> markedWhenAsked;
    backend.onRequest = [&](const ItemAnswerRequest &) {
        markedWhenAsked.push_back(cells.processingRegistry().keys());
    };

    test::run(runner->runAiColumnBatch(request(column, keys(5))));

    EXPECT_EQ(backend.size, 2);
    EXPECT_EQ(runSleeper.waits, (std::vector<std::chrono::milliseconds>{100ms, 100ms}));
    ASSERT_EQ(markedWhenAsked.size(), 5u);
    EXPECT_EQ(markedWhenAsked[0], (QStringList{QStringLiteral("K0"), QStringLiteral("K1")}));
    EXPECT_EQ(markedWhenAsked[2], (QStringList{QStringLiteral("K2"), QStringLiteral("K3")}));
    EXPECT_EQ(markedWhenAsked[4], (QStringList{QStringLiteral("K4")}));
}

TEST_F(AiColumnRunTest, BlankAnswerLeavesTheCellAndStillUnmarksIt)
{
    CustomColumn c = aiColumn(QStringLiteral("Summary"), true);
    c.values.set(QStringLiteral("A"), QStringLiteral("old"));
    const ColumnPtr column = load()->addColumn(c);
    backend.answers[QStringLiteral("A")] = QStringLiteral(" \n ");
    backend.answers[QStringLiteral("B")] = QStringLiteral("  padded answer ");

    test::run(runner->runAiColumnBatch(request(column, {QStringLiteral("A"), QStringLiteral("B")})));

    EXPECT_EQ(column->values.value(QStringLiteral("A")), QStringLiteral("old"));
    EXPECT_EQ(column->values.value(QStringLiteral("B")), QStringLiteral("  padded answer "));
    EXPECT_EQ(reportedOff(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

TEST_F(AiColumnRunTest, CancellingDuringTheSecondBatchDropsItAndNeverSendsTheThird)
{
    backend.storedBatchSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.holds[QStringLiteral("K2")];
    std::vector<bool> broadcast;
    QObject::connect(runner.get(), &ai::AiColumnRunner::batchCancellationStream,
                     [&broadcast](bool cancelled) { broadcast.push_back(cancelled); });
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        if (r.itemKey == QStringLiteral("K2")) {
            runner->cancelAiBatches();
            EXPECT_TRUE(broadcast.empty()); // delivered after the current event
            backend.holds[QStringLiteral("K2")].complete();
        }
    };
    platform::DebugLogCapture log;

    test::run(runner->runAiColumnBatch(request(column, keys(6))));

    EXPECT_EQ(backend.askedKeys(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1"), QStringLiteral("K2")}));
    EXPECT_EQ(column->values.value(QStringLiteral("K1")), QStringLiteral("Answer for K1"));
    EXPECT_FALSE(column->values.contains(QStringLiteral("K2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Batch processing cancelled during synchronous processing")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("AI batch processing cancelled after batch completion for column: summary")));
    const QStringList off = reportedOff();
    for (const auto &key : {QStringLiteral("K2"), QStringLiteral("K3"), QStringLiteral("K4"), QStringLiteral("K5")})
        EXPECT_TRUE(off.contains(key)) << key.toStdString();
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
    EXPECT_TRUE(cells.processingCells().isEmpty());
    test::processEvents();
    EXPECT_EQ(broadcast, std::vector<bool>{true});

    // The next run clears the flag and says so.
    test::run(runner->runAiColumnBatch(request(column, keys(1))));
    EXPECT_FALSE(runner->batchProcessingCancelled());
    EXPECT_TRUE(log.contains(QStringLiteral("Global batch processing cancellation reset to false: false")));
    test::processEvents();
    EXPECT_EQ(broadcast, (std::vector<bool>{true, false}));
}

TEST_F(AiColumnRunTest, CancellingAbortsTheAnswerInFlightAndANewRunStartsUncancelled)
{
    backend.storedBatchSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.untilCancelled.insert(QStringLiteral("K1"));
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        if (r.itemKey == QStringLiteral("K1"))
            QTimer::singleShot(0, runner.get(), [&] { runner->cancelAiBatches(); });
    };

    // Ends although K1 is never answered: its request was aborted.
    test::run(runner->runAiColumnBatch(request(column, keys(4))));

    EXPECT_EQ(backend.askedKeys(), (QStringList{QStringLiteral("K0"), QStringLiteral("K1")}));
    EXPECT_TRUE(backend.requests.back().cancellation.isCancelled());
    EXPECT_FALSE(column->values.contains(QStringLiteral("K1")));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());

    backend.onRequest = nullptr;
    test::run(runner->runAiColumnBatch(request(column, {QStringLiteral("K3")})));
    EXPECT_FALSE(backend.requests.back().cancellation.isCancelled());
    EXPECT_EQ(column->values.value(QStringLiteral("K3")), QStringLiteral("Answer for K3"));
}

TEST_F(AiColumnRunTest, OneFailingItemDropsItsBatchAndTheRunGoesOn)
{
    backend.storedBatchSize = 2;
    const ColumnPtr column = load()->addColumn(aiColumn(QStringLiteral("Summary")));
    backend.failing.insert(QStringLiteral("K1"));
    platform::DebugLogCapture log;

    test::run(runner->runAiColumnBatch(request(column, keys(4))));

    EXPECT_FALSE(column->values.contains(QStringLiteral("K0")));
    EXPECT_FALSE(column->values.contains(QStringLiteral("K1")));
    EXPECT_EQ(column->values.value(QStringLiteral("K3")), QStringLiteral("Answer for K3"));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Error processing batch: Exception: Batch processing failed: Exception: Processing failed for item K1: "
        "Exception: provider refused")));
    EXPECT_TRUE(cells.processingRegistry().isEmpty());
}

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
        broken.name = QStringLiteral("broken_") + QString::number(set->size());
        EXPECT_THROW(test::run(runner->runAiColumnBatch(request(set->addColumn(broken), keys(2)))), platform::AppError);
    }
    EXPECT_TRUE(processing.empty());

    // No model: every batch fails, every cell is let go.
    CustomColumn noModel = aiColumn(QStringLiteral("No Model"));
    noModel.aiConfig.erase("model");
    test::run(runner->runAiColumnBatch(request(set->addColumn(noModel), keys(4))));
    EXPECT_TRUE(backend.requests.empty());
    EXPECT_EQ(reportedOff().size(), 4);

    // Blank instructions: the header text is asked; the column keeps its own.
    CustomColumn blank = aiColumn(QStringLiteral("Key Findings"));
    blank.aiConfig["instructions"] = "  ";
    const ColumnPtr blankColumn = set->addColumn(blank);
    test::run(runner->runAiColumnBatch(request(blankColumn, keys(1))));
    ASSERT_EQ(backend.requests.size(), 1u);
    EXPECT_EQ(backend.requests[0].prompt, QStringLiteral("Key Findings"));
    EXPECT_EQ(blankColumn->aiConfig["instructions"], "  ");
}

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

    makeStore();
    ColumnSet *other = load(kOther);
    ASSERT_EQ(other->size(), 1);
    EXPECT_EQ(other->at(0)->values.value(QStringLiteral("K1")), QStringLiteral("Answer for K1"));
    ColumnSet *again = load();
    ASSERT_EQ(again->size(), 2);
    EXPECT_EQ(again->at(1)->name, QStringLiteral("added"));
    EXPECT_EQ(again->at(1)->values.value(QStringLiteral("K0")), QStringLiteral("Answer for K0"));
}

TEST_F(AiColumnRunTest, TwoColumnsRunAtOnceWhileACellIsEditedAndARestartFindsEverything)
{
    ColumnSet *set = load();
    const ColumnPtr first = set->addColumn(aiColumn(QStringLiteral("First")));
    const ColumnPtr second = set->addColumn(aiColumn(QStringLiteral("Second")));
    const ColumnPtr notes = set->addColumn(aiColumn(QStringLiteral("My Notes")));
    bool edited = false;
    backend.onRequest = [&](const ItemAnswerRequest &r) {
        if (!edited && r.itemKey == QStringLiteral("K3")) {
            edited = true;
            set->setCellValue(notes, QStringLiteral("K0"), QStringLiteral("typed by the user"));
            set->setWidth(first, 333.0);
        }
    };

    auto one = runner->runAiColumnBatch(request(first, keys(8)));
    auto two = runner->runAiColumnBatch(request(second, keys(8)));
    test::run(std::move(one));
    test::run(std::move(two));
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
    EXPECT_EQ(again->find(QStringLiteral("first"))->width, 333.0);
}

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
    EXPECT_EQ(load()->at(0)->values.size(), 3);
    ASSERT_EQ(load(kOther)->size(), 1);
    EXPECT_EQ(load(kOther)->at(0)->values.size(), 0);
}

// --- The column editor's operations -------------------------------------------

TEST(ColumnEditorOperations, NamesAreCheckedOnTheTypedTextAndTheDerivedKey)
{
    auto make = [](const QString &display, const QString &name) {
        CustomColumn c;
        c.displayName = display;
        c.name = name;
        return std::make_shared<const CustomColumn>(c);
    };
    const std::vector<ColumnPtr> columns{make(QStringLiteral("Summary"), QStringLiteral("summary")),
                                         make(QStringLiteral("A_B"), QStringLiteral("a_b")),
                                         make(QStringLiteral("Other"), QStringLiteral("other"))};
    const QString empty = QStringLiteral("Column name cannot be empty");
    const QString reserved = QStringLiteral("This is a reserved column name");
    const QString exists = QStringLiteral("This column name already exists");
    struct Case {
        const char *typed;
        const char *edited;
        std::optional<QString> message;
    };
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
        {"Fresh Name", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ai::validateColumnName(QString::fromUtf8(c.typed), columns, QString::fromUtf8(c.edited)), c.message);
    }

    ai::ColumnEditorState editor;
    editor.errorText = QStringLiteral("old");
    EXPECT_FALSE(ai::validateColumnForm(editor, QString()));
    EXPECT_EQ(editor.errorText, empty);
    EXPECT_TRUE(ai::validateColumnForm(editor, QStringLiteral("Fine")));
    EXPECT_TRUE(editor.errorText.isEmpty());
}

TEST(ColumnEditorOperations, PreparedColumnHasTheFormatsKeysAndKeepsTheEditedColumnsData)
{
    ai::ColumnEditorState editor;
    editor.instructionText = QStringLiteral("   ");
    editor.model = QStringLiteral("gpt-4o");
    const CustomColumn blankAi = ai::prepareColumnData(editor, QStringLiteral("Two Words"), true, {}, QString());
    EXPECT_EQ(blankAi.toJson().dump(),
              R"({"name":"two_words","displayName":"Two Words","width":200.0,"values":{},"aiConfig":{"enabled":false,)"
              R"("instructions":"","model":"","overwriteContent":false,"inputSources":{"notes":false,)"
              R"("highlights":false,"abstract":false,"pdf_content":false}}})");

    CustomColumn existing;
    existing.displayName = QStringLiteral("Summary");
    existing.name = QStringLiteral("summary");
    existing.width = 150.0;
    existing.values.set(QStringLiteral("K1"), QStringLiteral("text"));
    editor.instructionText = QStringLiteral(" Summarise ");
    editor.overwriteContent = true;
    editor.sources = {true, false, false, true};
    const CustomColumn renamed =
        ai::prepareColumnData(editor, QStringLiteral("Short Summary"), true,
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
    ColumnSet *set = load();
    CustomColumn summary = aiColumn(QStringLiteral("Summary"));
    summary.values.set(QStringLiteral("K0"), QStringLiteral("already there"));
    const ColumnPtr column = set->addColumn(summary);

    ai::ColumnEditorState editor;
    editor.columns = set;
    editor.collectionId = kCollection;
    editor.itemKeys = {QStringLiteral("K0"), QString(), QStringLiteral("K1")};
    editor.editedDisplayName = QStringLiteral("Summary");
    editor.instructionText = QStringLiteral("Summarise");
    editor.model = QStringLiteral("gpt-4o");
    editor.sources = {false, false, true, false};
    std::map<QString, int> marks;
    QStringList updated;
    editor.onCellProcessing = [&](const QString &key, bool on) { marks[key] += on ? 1 : -1; };
    editor.onColumnUpdated = [&](const QString &name) { updated.append(name); };

    const CustomColumn prepared =
        ai::prepareColumnData(editor, QStringLiteral("Summary"), true, set->columns(), editor.editedDisplayName);
    ASSERT_TRUE(ai::saveEditedColumn(editor, prepared));
    EXPECT_EQ(set->at(0), column);
    EXPECT_EQ(updated, QStringList{QStringLiteral("Summary")});

    test::run(ai::processWithAI(editor, prepared, *runner, cells, runSleeper));
    EXPECT_TRUE(cells.keepActiveCell());
    EXPECT_EQ(runSleeper.waits.front(), 50ms);
    EXPECT_EQ(backend.askedKeys(), QStringList{QStringLiteral("K1")});
    EXPECT_EQ(column->values.value(QStringLiteral("K0")), QStringLiteral("already there"));
    // K0 needed no answer yet was marked; it is let go at the end too.
    for (const auto &[key, balance] : marks)
        EXPECT_LE(balance, 0) << key.toStdString();

    editor.editedDisplayName = QStringLiteral("Gone");
    EXPECT_FALSE(ai::saveEditedColumn(editor, prepared));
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
    h.service->setItemSources(index, ops);
    const QStringList items{QStringLiteral("ITEM0001"), QStringLiteral("ITEM0002")};
    for (const auto &key : items) {
        storage::ItemRecord item;
        item.itemKey = key;
        item.title = QStringLiteral("Paper ") + key;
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
        const QString model = models.isEmpty() ? QStringLiteral("my-local-model") : models.front();
        ASSERT_EQ(ai::providerOfModel(model), name);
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
    ai::ColumnStore again{index, clock, writeSleeper};
    ColumnSet *stored = test::run(again.load(kCollection));
    ASSERT_EQ(stored->size(), 5);
    for (int i = 0; i < stored->size(); ++i)
        EXPECT_EQ(stored->at(i)->values.size(), 2) << stored->at(i)->name.toStdString();
}

} // namespace
} // namespace folvia
