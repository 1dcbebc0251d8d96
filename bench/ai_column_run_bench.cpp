// SPDX-License-Identifier: MIT
// The AI-column run's own cost per item: 2,000 items answered by a provider
// that answers at once, with the pauses between batches set to zero. What is
// left is the run itself: marking and unmarking cells, the batch chain and the
// writes into the column set, up to the last answer (per_item_ms). The wait
// for the store's final write after the last answer is a figure of its own
// (final_write_ms, per run, not spread over the items), since it is the
// store's write gap and not work per item. arg 0: the store's default write
// gap; arg 1: none.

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

using namespace folvia;

namespace {

constexpr int kItems = 2000;
const QString kCollection = QStringLiteral("COLL0001");

using folvia::test::NullErrorLog;

class ZeroSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds) override { co_return; }
};

class InstantBackend final : public ai::AiRunBackend {
public:
    int storedBatchSize() const override { return 5; }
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
        co_return QStringLiteral("A short answer for ") + request.itemKey;
    }

private:
    int m_size = 3;
};

void BM_RunAiColumnBatch(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    ai::ColumnStore::Options options;
    if (state.range(0) == 1)
        options.minWriteGap = std::chrono::milliseconds(0);

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("ws")));
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), dir.filePath(QStringLiteral("ws")));
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.filePath(QStringLiteral("sys")))};
    platform::TimerSleeper timer;
    platform::SystemClock clock;
    storage::IndexDatabase database{paths, timer};
    ai::ColumnStore store{database, clock, timer, options};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    ai::TableCells cells;
    InstantBackend backend;
    ZeroSleeper noPause;
    ai::AiColumnRunner runner{backend, store, cells, notifications, noPause};
    ai::ColumnSet *set = bench::run(store.load(kCollection));

    QStringList keys;
    for (int item = 0; item < kItems; ++item)
        keys.append(QStringLiteral("ITEM%1").arg(item, 4, 10, QLatin1Char('0')));
    int round = 0;
    qint64 finalWriteNanoseconds = 0;
    qint64 answeredNanoseconds = 0;
    for (auto _ : state) {
        ai::CustomColumn target;
        target.displayName = QStringLiteral("Filled %1").arg(++round);
        target.name = ai::deriveColumnName(target.displayName);
        target.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false,
                                              {false, false, true, false});
        state.PauseTiming();
        const ai::ColumnPtr column = set->addColumn(target);
        bench::run(set->flush());
        state.ResumeTiming();
        ai::AiColumnRun run;
        run.collectionId = kCollection;
        run.column = column;
        run.itemKeys = keys;
        run.onProcessingChanged = [](const QString &, bool) {};
        QElapsedTimer elapsed;
        qint64 lastAnswer = 0;
        run.onValueChanged = [&elapsed, &lastAnswer](const QString &, const QString &) {
            lastAnswer = elapsed.nsecsElapsed();
        };
        elapsed.start();
        bench::run(runner.runAiColumnBatch(run));
        finalWriteNanoseconds += elapsed.nsecsElapsed() - lastAnswer;
        answeredNanoseconds += lastAnswer;
    }
    const double runs = double(state.iterations());
    state.counters["per_item_ms"] = double(answeredNanoseconds) / 1e6 / (runs * kItems);
    state.counters["final_write_ms"] = double(finalWriteNanoseconds) / 1e6 / runs;
}
BENCHMARK(BM_RunAiColumnBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

FOLVIA_BENCHMARK_MAIN();
