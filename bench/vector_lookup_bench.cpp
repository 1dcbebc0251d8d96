// SPDX-License-Identifier: MIT
// The per-item "has this source vectors yet?" lookup that indexing runs before
// every item, on a vectors table of realistic size: 100,000 chunks of 1,536
// doubles (12 KB blobs). A miss is the common case before an item is indexed.
// Set FOLVIA_BENCH_VECTOR_ROWS to build a smaller table where disk is short.

#include "bench_main.h"
#include "vector_chunks.h"

#include <platform/key_value_store.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace folvia;
using platform::sqlite::Connection;

namespace {

constexpr int kChunksPerItem = 25;

constexpr std::string_view kHasVectors = "SELECT 1 FROM vectors_pdf_content WHERE parent_key = ? AND content_type = ? "
                                         "AND group_id = ? LIMIT 1";
// The same lookup as it ran before the table had its parent index.
constexpr std::string_view kHasVectorsScan = "SELECT 1 FROM vectors_pdf_content NOT INDEXED WHERE parent_key = ? AND "
                                             "content_type = ? AND group_id = ? LIMIT 1";
constexpr std::string_view kQueryPlan = "EXPLAIN QUERY PLAN SELECT 1 FROM vectors_pdf_content WHERE parent_key = ? "
                                        "AND content_type = ? AND group_id = ? LIMIT 1";

// The personal library's group id: the empty text, not NULL.
const QString kPersonalLibrary = QString(QLatin1String(""));

int fixtureRows()
{
    bool ok = false;
    const int rows = qEnvironmentVariableIntValue("FOLVIA_BENCH_VECTOR_ROWS", &ok);
    return ok && rows > 0 ? rows : 100'000;
}

QString itemKey(int item)
{
    return QStringLiteral("ITEM%1").arg(item, 6, 10, QLatin1Char('0'));
}

// The vectors database of one benchmark run, in a temporary folder that is
// removed when the program ends.
struct Fixture {
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    storage::VectorStore store{paths, platform::defaultSleeper(), platform::defaultClock()};
    platform::sqlite::DatabasePtr db;
    int rows = 0;
    QString hitParent;
};

void build(Fixture &f)
{
    f.keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), f.dir.path());
    f.rows = fixtureRows();
    const int items = (f.rows + kChunksPerItem - 1) / kChunksPerItem;
    f.hitParent = itemKey(items / 2);

    QElapsedTimer timer;
    timer.start();
    f.db = bench::run(f.store.getDatabase());
    const int rows = f.rows;
    auto fill = [rows](Connection &c) {
        const QByteArray blob = bench::vectorBlob();
        c.transaction([&] {
            auto insert = c.prepare(bench::kInsertPdfChunk);
            for (int row = 0; row < rows; ++row) {
                const QString parent = itemKey(row / kChunksPerItem);
                const QByteArray parentUtf8 = parent.toUtf8();
                const QByteArray key = parentUtf8 + "_pdf_content_" + QByteArray::number(1'000'003LL * row);
                const QByteArray metadata = "{\"parent_key\":\"" + parentUtf8 +
                                            "\",\"chunk_index\":" + QByteArray::number(row % kChunksPerItem) + "}";
                insert.bindUtf8(1, key.toStdString());
                insert.bindBlob(2, blob.constData(), static_cast<int>(blob.size()));
                insert.bindUtf8(3, metadata.toStdString());
                insert.bindUtf8(4, parentUtf8.toStdString());
                insert.bindUtf8(5, "");
                insert.bindUtf8(6, "pdf_content");
                insert.run();
                insert.reset();
            }
        });
    };
    bench::run(f.db->run(fill));
    const double seconds = timer.elapsed() / 1000.0;

    const QString parent = f.hitParent;
    auto plan = [parent](Connection &c) {
        QString text;
        for (const auto &row : c.query(kQueryPlan, parent, QStringLiteral("pdf_content"), kPersonalLibrary))
            text += platform::sqlite::toText(row.values().back()) + QLatin1Char(' ');
        return text;
    };
    const QString planText = bench::run(f.db->run(plan));
    std::fprintf(stderr, "fixture: %d rows, %.0f MB, built in %.1f s; plan: %s\n", f.rows,
                 QFileInfo(f.store.vectorsDatabasePath()).size() / 1e6, seconds, qPrintable(planText));
}

Fixture &fixture()
{
    static std::unique_ptr<Fixture> instance = [] {
        auto f = std::make_unique<Fixture>();
        build(*f);
        return f;
    }();
    return *instance;
}

// One lookup per iteration. With endToEnd the time is what a caller on the
// event loop waits (the hop to the database's worker and back included);
// otherwise only the statement on the worker is timed.
void BM_HasVectors(benchmark::State &state, std::string_view sql, bool hit, bool endToEnd)
{
    Fixture &f = fixture();
    const QString parent = hit ? f.hitParent : QStringLiteral("MISSING0001");
    auto lookup = [sql, parent](Connection &c) {
        const auto start = std::chrono::steady_clock::now();
        const bool found = c.exists(sql, parent, QStringLiteral("pdf_content"), kPersonalLibrary);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        return std::make_pair(found, spent.count());
    };
    for (auto _ : state) {
        const auto [found, seconds] = bench::run(f.db->run(lookup));
        if (found != hit) {
            state.SkipWithError("lookup gave the wrong answer");
            break;
        }
        if (!endToEnd)
            state.SetIterationTime(seconds);
    }
    state.counters["rows"] = f.rows;
}

BENCHMARK_CAPTURE(BM_HasVectors, miss_indexed_statement, kHasVectors, false, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HasVectors, hit_indexed_statement, kHasVectors, true, false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HasVectors, miss_indexed_end_to_end, kHasVectors, false, true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HasVectors, hit_indexed_end_to_end, kHasVectors, true, true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HasVectors, miss_full_scan_statement, kHasVectorsScan, false, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HasVectors, hit_full_scan_statement, kHasVectorsScan, true, false)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

FOLVIA_BENCHMARK_MAIN()
