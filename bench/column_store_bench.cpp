// SPDX-License-Identifier: MIT
// The column store at the size of a heavy collection: 10 columns of 2,000
// cell texts of 1.5 KB (about 30 MB of JSON). A store writes the whole list,
// a load reads and decodes it. The run benchmark counts the bytes the store
// writes while a 2,000-item AI run answers every 10 ms, against the size of
// the final list: the writer coalesces, so this stays a small multiple.

#include "bench_main.h"

#include <support/service_doubles.h>

#include <ai/ai_column_run.h>
#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/workspace_paths.h>

#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>

using namespace folvia;

namespace {

constexpr int kColumns = 10;
constexpr int kItems = 2000;
constexpr qsizetype kCellLength = 1536;
const QString kCollection = QStringLiteral("COLL0001");

QString itemKey(int item)
{
    return QStringLiteral("ITEM%1").arg(item, 4, 10, QLatin1Char('0'));
}

QString cellText(int column, int item)
{
    QString text = QStringLiteral("Column %1, item %2: ").arg(column).arg(item);
    const QString filler = QStringLiteral("The study finds a moderate effect with é and \"quotes\". ");
    while (text.size() < kCellLength)
        text += filler;
    text.truncate(kCellLength);
    return text;
}

ai::CustomColumn fullColumn(int index)
{
    ai::CustomColumn column;
    column.displayName = QStringLiteral("Column %1").arg(index);
    column.name = ai::deriveColumnName(column.displayName);
    column.aiConfig =
        ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false, {false, false, true, false});
    for (int item = 0; item < kItems; ++item)
        column.values.set(itemKey(item), cellText(index, item));
    return column;
}

using folvia::test::NullErrorLog;

class ZeroSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds) override { co_return; }
};

// A workspace with a columns database in a temporary folder.
struct Workspace {
    Workspace()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("ws")));
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), dir.filePath(QStringLiteral("ws")));
    }
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.filePath(QStringLiteral("sys")))};
    platform::TimerSleeper sleeper;
    platform::SystemClock clock;
    storage::IndexDatabase database{paths, sleeper};
};

// Stores the full list of kColumns columns for kCollection.
void storeFullList(Workspace &ws)
{
    ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
    ai::ColumnSet *set = bench::run(store.load(kCollection));
    for (int c = 0; c < kColumns; ++c)
        set->addColumn(fullColumn(c));
    bench::run(set->save());
}

void BM_StoreColumns(benchmark::State &state)
{
    Workspace ws;
    // Without the gap the writer keeps between writes: this times a store.
    ai::ColumnStore store{ws.database, ws.clock, ws.sleeper, ai::ColumnStore::Options{std::chrono::milliseconds(0), 0}};
    ai::ColumnSet *set = bench::run(store.load(kCollection));
    for (int c = 0; c < kColumns; ++c)
        set->addColumn(fullColumn(c));
    bench::run(set->flush());
    const quint64 before = set->bytesWritten();
    const int writesBefore = set->writeCount();
    int round = 0;
    for (auto _ : state) {
        set->setCellValue(set->at(0), itemKey(0), cellText(0, ++round));
        bench::run(set->save());
    }
    state.counters["bytes_per_store"] =
        double(set->bytesWritten() - before) / std::max(1, set->writeCount() - writesBefore);
}
BENCHMARK(BM_StoreColumns)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoadColumns(benchmark::State &state)
{
    Workspace ws;
    storeFullList(ws);
    qsizetype cells = 0;
    for (auto _ : state) {
        ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
        ai::ColumnSet *set = bench::run(store.load(kCollection));
        cells = 0;
        for (int i = 0; i < set->size(); ++i)
            cells += set->at(i)->values.size();
    }
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_LoadColumns)->Unit(benchmark::kMillisecond)->Iterations(10);

// The document read that selecting a collection does (its result only
// checks the stored list there), on the same list.
void BM_ReadColumnsDocument(benchmark::State &state)
{
    Workspace ws;
    storeFullList(ws);
    size_t columns = 0;
    for (auto _ : state)
        columns = bench::run(ws.database.getCollectionColumns(kCollection))->size();
    state.counters["columns"] = double(columns);
}
BENCHMARK(BM_ReadColumnsDocument)->Unit(benchmark::kMillisecond)->Iterations(10);

// The two CPU steps of a store and a load on their own: encoding the list
// and decoding the stored text into columns.
void BM_EncodeColumns(benchmark::State &state)
{
    std::vector<ai::CustomColumn> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back(fullColumn(c));
    // Into one buffer, as the store's writer does.
    std::string text;
    for (auto _ : state) {
        ai::encodeColumns(columns, text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_EncodeColumns)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DecodeColumns(benchmark::State &state)
{
    std::vector<ai::CustomColumn> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back(fullColumn(c));
    const std::string text = ai::encodeColumns(columns);
    for (auto _ : state)
        benchmark::DoNotOptimize(ai::decodeColumns(text, kCollection));
}
BENCHMARK(BM_DecodeColumns)->Unit(benchmark::kMillisecond)->Iterations(10);

// Answers each item with a 1.5 KB text after 10 ms.
class TenMillisecondBackend final : public ai::AiRunBackend {
public:
    int getBatchSize() const override { return 5; }
    int batchSize() const override { return m_size; }
    void setBatchSize(int size) override
    {
        if (size > 0)
            m_size = size;
    }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> prepareSimilarity() override { co_return; }
    QCoro::Task<QString> generateItemResponse(ai::ItemAnswerRequest request) override
    {
        auto waiting = m_timer.sleepFor(std::chrono::milliseconds(10));
        co_await std::move(waiting);
        co_return cellText(99, request.itemKey.mid(4).toInt());
    }

private:
    platform::TimerSleeper m_timer;
    int m_size = 3;
};

// state.range(0): how many full columns the list holds besides the one the
// run fills.
void BM_BytesWrittenDuringRun(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const int fullColumns = int(state.range(0));
    for (auto _ : state) {
        Workspace ws;
        ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
        ai::ColumnSet *set = bench::run(store.load(kCollection));
        for (int c = 0; c < fullColumns; ++c)
            set->addColumn(fullColumn(c));
        ai::CustomColumn target;
        target.displayName = QStringLiteral("Filled");
        target.name = QStringLiteral("filled");
        target.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false,
                                              {false, false, true, false});
        const ai::ColumnPtr column = set->addColumn(target);
        bench::run(set->flush());
        const quint64 before = store.bytesWritten();

        NullErrorLog errorLog;
        storage::NotificationManager notifications{errorLog};
        ai::TableCells cells;
        TenMillisecondBackend backend;
        ZeroSleeper noPause;
        ai::AiColumnRunner runner{backend, store, cells, notifications, noPause};
        ai::AiColumnRun run;
        run.collectionId = kCollection;
        run.column = column;
        for (int item = 0; item < kItems; ++item)
            run.itemKeys.append(itemKey(item));
        bench::run(runner.runAiColumnBatch(run));

        const double written = double(store.bytesWritten() - before);
        const double finalSize = double(ai::encodeColumns([&] {
                                            std::vector<ai::CustomColumn> copies;
                                            for (int i = 0; i < set->size(); ++i)
                                                copies.push_back(*set->at(i));
                                            return copies;
                                        }())
                                            .size());
        state.counters["written_MB"] = written / 1e6;
        state.counters["final_MB"] = finalSize / 1e6;
        state.counters["written_per_final"] = written / finalSize;
        state.counters["writes"] = set->writeCount();
    }
}
BENCHMARK(BM_BytesWrittenDuringRun)->Arg(0)->Arg(9)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

FOLVIA_BENCHMARK_MAIN();
