// SPDX-License-Identifier: MIT
// Clearing every vector (changing the embedding model, rebuilding the local
// cache) on a vectors database of 50,000, 200,000 or 400,000 chunks of 1,536
// doubles (12 KB each: 0.6, 2.5 and 4.9 GB). The time is what the user waits
// from the request to the emptied, compacted file; beside it the peak of
// extra disk the deletion and compaction took (the fall of the file
// system's free space below where it stood before, so other writers on the
// machine add noise) and the longest event-loop turn while it ran, which
// must stay under 100 ms because the work runs on the database's worker.
// The 400,000-row run needs about 5 GB of disk and is opt-in:
// FOLVIA_BENCH_CLEAR_LARGE=1.

#include "bench_main.h"
#include "vector_chunks.h"
#include "turn_watch.h"

#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace folvia;
using platform::sqlite::Connection;

namespace {

constexpr int kChunksPerItem = 25;

double freeBytes(const QString &path)
{
    struct statvfs info {};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return double(info.f_bavail) * double(info.f_frsize);
}

// One vectors database in a temporary folder (removed at the end of the
// run); SQLite's own temporary files (the compaction's copy) go there too.
struct Fixture {
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    storage::VectorStore store{paths, platform::defaultSleeper(), platform::defaultClock()};

    explicit Fixture(int rows)
    {
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        qputenv("SQLITE_TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), dir.path());
        platform::sqlite::DatabasePtr db = bench::run(store.getDatabase());
        auto fill = [rows](Connection &c) {
            const QByteArray blob = bench::vectorBlob();
            c.transaction([&] {
                auto insert = c.prepare(bench::kInsertPdfChunk);
                for (int row = 0; row < rows; ++row) {
                    const std::string parent = "ITEM" + std::to_string(row / kChunksPerItem);
                    const std::string key = parent + "_pdf_content_" + std::to_string(row % kChunksPerItem);
                    insert.bindUtf8(1, key);
                    insert.bindBlob(2, blob.constData(), static_cast<int>(blob.size()));
                    insert.bindUtf8(3, "{\"chunk_index\":" + std::to_string(row % kChunksPerItem) + "}");
                    insert.bindUtf8(4, parent);
                    insert.bindUtf8(5, "");
                    insert.bindUtf8(6, "pdf_content");
                    insert.run();
                    insert.reset();
                }
            });
        };
        bench::run(db->run(fill));
    }
};

void BM_ClearAllVectors(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    if (rows > 200'000 && qEnvironmentVariableIntValue("FOLVIA_BENCH_CLEAR_LARGE") != 1) {
        state.SkipWithError("needs about 5 GB of disk: set FOLVIA_BENCH_CLEAR_LARGE=1");
        for (auto _ : state) {
        }
        return;
    }
    double fileBytes = 0;
    double peakExtra = 0;
    double longestTurn = 0;
    double longestTurnCpu = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>(rows);
        fileBytes = double(QFileInfo(fixture->store.vectorsDatabasePath()).size());
        const QString folder = fixture->dir.path();
        const double freeBefore = freeBytes(folder);
        double lowestFree = freeBefore;
        bool clearing = true;
        bench::TurnWatch watch([&clearing] { return clearing; });
        QTimer disk;
        QObject::connect(&disk, &QTimer::timeout, [&] { lowestFree = std::min(lowestFree, freeBytes(folder)); });
        disk.start(5);
        const double cpuBefore = bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer timer;
        state.ResumeTiming();
        timer.start();
        bench::run(fixture->store.clearAllVectors());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        clearing = false;
        cpuMs = bench::cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        lowestFree = std::min(lowestFree, freeBytes(folder));
        peakExtra = std::max(0.0, freeBefore - lowestFree);
        longestTurn = watch.longestMs();
        longestTurnCpu = watch.longestCpuMs();
        state.SetIterationTime(seconds);
        const double after = double(QFileInfo(fixture->store.vectorsDatabasePath()).size());
        std::fprintf(stderr,
                     "%d rows: file %.0f MB -> %.1f MB, %.2f s, cpu %.0f ms, peak extra disk %.1f MB, "
                     "longest turn %.1f ms (cpu %.1f ms), load %.2f\n",
                     rows, fileBytes / 1e6, after / 1e6, seconds, cpuMs, peakExtra / 1e6, longestTurn, longestTurnCpu,
                     bench::loadAverage());
        fixture.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["peak_extra_disk_MB"] = peakExtra / 1e6;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["load"] = bench::loadAverage();
}

BENCHMARK(BM_ClearAllVectors)
    ->Arg(50'000)
    ->Arg(200'000)
    ->Arg(400'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

FOLVIA_BENCHMARK_MAIN()
