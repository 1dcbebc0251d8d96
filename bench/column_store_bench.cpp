// SPDX-License-Identifier: MIT
// The column store at the size of real collections: 10 columns of 1.5 KB
// cell texts for 2,000 items (a 32.6 MB list) and for the 20,000 items of a
// group library's root (about 330 MB). Each benchmark reports beside its
// figure a plain simdjson parse of the same stored text, measured in the
// same run, and the peak memory it needed against the size of the list.
// The CPU column is the processor time of the whole process (the database
// worker included), the figure to read on a machine busy with other work.
// Read the peak memory of a benchmark run on its own (--benchmark_filter):
// after the others, the allocator hands it memory they left behind, which
// the peak since its start does not show.
//
// - BM_LoadColumns: the stored row read and decoded into a collection's set.
// - BM_StoreColumns: one store of the whole list on the worker, and the
//   longest turn of the event loop (the interface thread) while it runs.
//   Beside it the disk's floor for that store: the list's bytes written and
//   synced twice in the same folder, once for the rollback journal (the
//   pages the old list held are taken by the new one, so each is saved
//   first) and once for the database.
// - BM_BytesWrittenDuringRun: an AI run filling the tenth column, one answer
//   every 10 ms: the bytes the store writes against the final size, the
//   share of the run the writer is busy, and the longest event-loop turn.
// - BM_EncodeColumns / BM_DecodeColumns: the two CPU steps on their own:
//   encoding into the writer's kept buffer, and decoding a stored text in
//   the block it was read into.

#include "bench_main.h"
#include "turn_watch.h"

#include <support/service_doubles.h>

#include <ai/ai_column_run.h>
#include <ai/column_store.h>
#include <ai/table_cells.h>

#include <platform/key_value_store.h>
#include <platform/large_block.h>
#include <platform/standard_folders.h>
#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/workspace_paths.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <simdjson.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace folvia;
using bench::cpuMs;
using bench::loadAverage;
using bench::TurnWatch;

namespace {

constexpr int kColumns = 10;
constexpr qsizetype kCellLength = 1536;
const QString kCollection = QStringLiteral("COLL0001");

QString itemKey(int item)
{
    return QStringLiteral("ITEM%1").arg(item, 5, 10, QLatin1Char('0'));
}

QString cellText(int column, int item)
{
    QString text = QStringLiteral("Column %1, item %2: ").arg(column).arg(item);
    const QString filler = QStringLiteral("The study finds a moderate effect with é and \"quotes\".\n");
    while (text.size() < kCellLength)
        text += filler;
    text.truncate(kCellLength);
    return text;
}

ai::CustomColumn fullColumn(int index, int items)
{
    ai::CustomColumn column;
    column.displayName = QStringLiteral("Column %1").arg(index);
    column.name = ai::deriveColumnName(column.displayName);
    column.aiConfig =
        ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false, {false, false, true, false});
    for (int item = 0; item < items; ++item)
        column.values.set(itemKey(item), cellText(index, item));
    return column;
}

// Resident memory: now, and the peak since the last reset.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toLongLong();
    return 0;
}

// Starts a memory measurement: freed memory goes back to the system and the
// peak is reset to what is resident now.
qint64 startMemoryMeasure()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKb("VmRSS:");
}

double peakMegabytesSince(qint64 baselineKb)
{
    return double(statusKb("VmHWM:") - baselineKb) / 1024.0;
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

// Stores the full list of kColumns columns of `items` cells for kCollection.
void storeFullList(Workspace &ws, int items)
{
    ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
    ai::ColumnSet *set = bench::run(store.load(kCollection));
    for (int c = 0; c < kColumns; ++c)
        set->addColumn(fullColumn(c, items));
    bench::run(set->save());
}

std::string storedText(Workspace &ws)
{
    std::string text;
    bench::run(ws.database.readCollectionColumns(kCollection, [&text](std::string_view t) { text = std::string(t); }));
    return text;
}

// The time to write `bytes` to a new file in `folder` and sync it, `copies`
// times one after another: what the disk itself takes for a store's writes.
double syncedWriteMs(const QString &folder, std::size_t bytes, int copies)
{
    const std::string chunk(std::size_t(1) << 20, 'x');
    QElapsedTimer timer;
    timer.start();
    for (int copy = 0; copy < copies; ++copy) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("floor-%1").arg(copy)));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return -1;
        for (std::size_t written = 0; written < bytes;) {
            const std::size_t size = std::min(chunk.size(), bytes - written);
            const ssize_t done = ::write(fd, chunk.data(), size);
            if (done <= 0)
                break;
            written += std::size_t(done);
        }
        ::fdatasync(fd);
        ::close(fd);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    for (int copy = 0; copy < copies; ++copy)
        QFile::remove(QDir(folder).filePath(QStringLiteral("floor-%1").arg(copy)));
    return ms;
}

// A plain simdjson parse of the text: its time and the processor time it
// took (on a busy machine the second is the figure to compare).
void reportSimdjsonParse(benchmark::State &state, const std::string &text)
{
    state.counters["load_avg"] = loadAverage();
    const simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    simdjson::dom::element root;
    const bool parsed = parser.parse(padded).get(root) == simdjson::SUCCESS;
    state.counters["simdjson_parse_cpu_ms"] = parsed ? cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart : -1;
    state.counters["simdjson_parse_ms"] = parsed ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

void BM_LoadColumns(benchmark::State &state)
{
    const int items = int(state.range(0));
    Workspace ws;
    storeFullList(ws, items);
    const std::string text = storedText(ws);
    const double listMb = double(text.size()) / 1e6;
    qsizetype cells = 0;
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 baseline = startMemoryMeasure();
        state.ResumeTiming();
        {
            ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
            ai::ColumnSet *set = bench::run(store.load(kCollection));
            cells = 0;
            for (int i = 0; i < set->size(); ++i)
                cells += set->at(i)->values.size();
            state.PauseTiming();
            peakMb = std::max(peakMb, peakMegabytesSince(baseline));
        }
        state.ResumeTiming();
    }
    state.counters["cells"] = double(cells);
    state.counters["list_MB"] = listMb;
    reportSimdjsonParse(state, text);
    state.counters["peak_per_list"] = peakMb / (listMb / 1.048576);
}
BENCHMARK(BM_LoadColumns)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_StoreColumns(benchmark::State &state)
{
    const int items = int(state.range(0));
    Workspace ws;
    // Without the gap the writer keeps between writes: this times a store.
    ai::ColumnStore store{ws.database, ws.clock, ws.sleeper, ai::ColumnStore::Options{std::chrono::milliseconds(0), 0}};
    ai::ColumnSet *set = bench::run(store.load(kCollection));
    for (int c = 0; c < kColumns; ++c)
        set->addColumn(fullColumn(c, items));
    bench::run(set->flush());
    const std::string text = storedText(ws);
    const double listMb = double(text.size()) / 1e6;
    const quint64 before = set->bytesWritten();
    const int writesBefore = set->writeCount();
    TurnWatch turns([set] { return set->isWriting(); });
    int round = 0;
    for (auto _ : state) {
        // An answer arrives, then the list is stored.
        set->setCellValue(set->at(0), itemKey(0), cellText(0, ++round));
        bench::run(set->save());
    }
    state.counters["bytes_per_store"] =
        double(set->bytesWritten() - before) / std::max(1, set->writeCount() - writesBefore);
    state.counters["longest_gui_turn_ms"] = turns.longestMs();
    state.counters["longest_gui_turn_cpu_ms"] = turns.longestCpuMs();
    state.counters["list_MB"] = listMb;
    state.counters["disk_floor_ms"] = syncedWriteMs(ws.dir.filePath(QStringLiteral("ws")), text.size(), 2);
    reportSimdjsonParse(state, text);
}
BENCHMARK(BM_StoreColumns)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The two CPU steps of a store and a load on their own: encoding the list
// and decoding the stored text into columns.
void BM_EncodeColumns(benchmark::State &state)
{
    std::vector<ai::CustomColumn> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back(fullColumn(c, int(state.range(0))));
    // Into one kept buffer, as the store's writer does during a run.
    storage::ColumnTextBuffer buffer;
    for (auto _ : state) {
        ai::encodeColumns(columns, [&buffer](std::size_t bytes) { return buffer.resize(bytes); });
        benchmark::DoNotOptimize(buffer.text().data());
    }
    state.counters["list_MB"] = double(buffer.text().size()) / 1e6;
    reportSimdjsonParse(state, std::string(buffer.text()));
}
BENCHMARK(BM_EncodeColumns)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DecodeColumns(benchmark::State &state)
{
    std::vector<ai::CustomColumn> columns;
    for (int c = 0; c < kColumns; ++c)
        columns.push_back(fullColumn(c, int(state.range(0))));
    const std::string text = ai::encodeColumns(columns);
    columns.clear();
    for (auto _ : state) {
        // The text in a block of its own, as a load reads it; the cells are
        // unescaped in that block.
        state.PauseTiming();
        const std::size_t padding = storage::IndexDatabase::kColumnTextPadding;
        std::shared_ptr<char> block(static_cast<char *>(platform::allocateLargeBlock(text.size() + padding)),
                                    platform::LargeBlockDeleter());
        std::memcpy(block.get(), text.data(), text.size());
        std::memset(block.get() + text.size(), 0, padding);
        state.ResumeTiming();
        auto decoded = ai::decodeColumns(block, text.size(), padding, kCollection);
        benchmark::DoNotOptimize(decoded.data());
        state.PauseTiming();
        decoded.clear();
        block.reset();
        state.ResumeTiming();
    }
    state.counters["list_MB"] = double(text.size()) / 1e6;
    reportSimdjsonParse(state, text);
}
BENCHMARK(BM_DecodeColumns)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Answers each item with a 1.5 KB text after 10 ms.
class TenMillisecondBackend final : public ai::AiRunBackend {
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
        auto waiting = m_timer.sleepFor(std::chrono::milliseconds(10));
        co_await std::move(waiting);
        co_return cellText(99, request.itemKey.mid(4).toInt());
    }

private:
    platform::TimerSleeper m_timer;
    int m_size = 3;
};

// state.range(0): the items of the collection; the list holds nine full
// columns besides the one the run fills.
void BM_BytesWrittenDuringRun(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const int items = int(state.range(0));
    const int fullColumns = kColumns - 1;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 baseline = startMemoryMeasure();
        Workspace ws;
        ai::ColumnStore store{ws.database, ws.clock, ws.sleeper};
        ai::ColumnSet *set = bench::run(store.load(kCollection));
        for (int c = 0; c < fullColumns; ++c)
            set->addColumn(fullColumn(c, items));
        ai::CustomColumn target;
        target.displayName = QStringLiteral("Filled");
        target.name = QStringLiteral("filled");
        target.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false,
                                              {false, false, true, false});
        const ai::ColumnPtr column = set->addColumn(target);
        bench::run(set->flush());
        const quint64 before = store.bytesWritten();
        const int writesBefore = set->writeCount();
        const auto writeTimeBefore = set->writeTime();

        NullErrorLog errorLog;
        storage::NotificationManager notifications{errorLog};
        ai::TableCells cells;
        TenMillisecondBackend backend;
        ZeroSleeper noPause;
        ai::AiColumnRunner runner{backend, store, cells, notifications, noPause};
        ai::AiColumnRun run;
        run.collectionId = kCollection;
        run.column = column;
        for (int item = 0; item < items; ++item)
            run.itemKeys.append(itemKey(item));
        state.ResumeTiming();

        QElapsedTimer runTime;
        runTime.start();
        TurnWatch turns([] { return true; });
        bench::run(runner.runAiColumnBatch(run));
        const double seconds = double(runTime.elapsed()) / 1000.0;

        state.PauseTiming();
        const double peakMb = peakMegabytesSince(baseline);
        const std::string text = storedText(ws);
        const double written = double(store.bytesWritten() - before);
        const double finalSize = double(text.size());
        state.counters["written_MB"] = written / 1e6;
        state.counters["final_MB"] = finalSize / 1e6;
        state.counters["written_per_final"] = written / finalSize;
        state.counters["writes"] = set->writeCount() - writesBefore;
        state.counters["writer_busy_share"] = double((set->writeTime() - writeTimeBefore).count()) / 1000.0 / seconds;
        state.counters["longest_gui_turn_ms"] = turns.longestMs();
        state.counters["longest_gui_turn_cpu_ms"] = turns.longestCpuMs();
        state.counters["peak_per_list"] = peakMb / (finalSize / 1048576.0);
        reportSimdjsonParse(state, text);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BytesWrittenDuringRun)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

FOLVIA_BENCHMARK_MAIN();
