// SPDX-License-Identifier: MIT
// Selecting a collection of 2,000 items in an index of 100,000 item rows:
// the time until the rows are set (when vector indexing is started), and
// until every row's PDF status is final. Each of the 2,000 items has a PDF
// attachment, half of them with stored text, so every row starts "loading".

#include "bench_main.h"

#include <support/service_doubles.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

using namespace folvia;

namespace {

// Fills a temporary index, selects the same collection repeatedly, and splits each selection into
// two times measured from one timer. The hook object given to the library state notes the first
// when the library state calls it. The second is taken once no row is marked as loading, which the
// benchmark learns by checking the rows and then processing events until the row list signals the
// end. The index must be filled before the first selection, and the hook needs the current
// iteration's timer before each one.
constexpr int kIndexRows = 100'000;
constexpr int kCollectionItems = 2'000;

using folvia::test::NullErrorLog;
using folvia::test::PlainProtector;

// The selection starts vector indexing right after it has set the rows.
class TimingHooks final : public zotero::AiEngineHooks {
public:
    QCoro::Task<> processCollectionVectors(zotero::ZoteroLibraryState &) override
    {
        // Reads the timer that the benchmark started just before the selection, so the pointer
        // must be set by then. Returning without doing any indexing keeps that work out of both
        // times.
        rowsSetNs = timer->nsecsElapsed();
        co_return;
    }
    QElapsedTimer *timer = nullptr;
    // Reset to -1 before each selection, so a value from the previous iteration can't be taken for
    // a new one.
    qint64 rowsSetNs = -1;
};

// Pads the number with zeros to six digits: key("P", 42) gives P000042. The prefix keeps parents,
// notes and PDFs with the same number apart.
QString key(const char *prefix, int n)
{
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
}

// All five parameters are strings, so swapped arguments would still compile. The order is key,
// collections, parent, item type, content type.
storage::ItemRecord record(const QString &itemKey, const QString &collections, const QString &parent,
                           const QString &itemType, const QString &contentType)
{
    storage::ItemRecord item;
    item.itemKey = itemKey;
    item.lastModifiedVersion = 1;
    item.collections = collections;
    item.groupId = QString(QLatin1String(""));
    item.title = QStringLiteral("Title of ") + itemKey;
    item.author = QStringLiteral("Doe");
    item.year = QStringLiteral("2020");
    item.itemType = itemType;
    item.contentType = contentType;
    item.abstract = QStringLiteral("An abstract.");
    item.parentItemKey = parent;
    item.lastModified = QStringLiteral("2024-01-01T00:00:00Z");
    return item;
}

// 100,000 rows: parents with a child note and a PDF each (a third of the
// rows each), the first 2,000 parents in the benchmark's collection.
void fillIndex(storage::IndexDatabase &db)
{
    bench::run(db.batch([](platform::sqlite::Connection &c) {
        const QString none = QString(QLatin1String(""));
        const QString pdfType = QStringLiteral("application/pdf");
        int rows = 0;
        // Each round adds three item rows and the limit is tested between rounds, so the loop ends
        // after 33,334 rounds with 100,002 rows.
        for (int i = 0; rows < kIndexRows; ++i) {
            const QString parent = key("P", i);
            // Parents past the first 2,000 are spread over other collections: number 2000 gets
            // C200 and D5.
            const QString collection = i < kCollectionItems
                                           ? QStringLiteral("[\"BENCHCOL\"]")
                                           : QStringLiteral("[\"C%1\",\"D%2\"]").arg(i % 300).arg(i % 7);
            storage::IndexWriters::upsertItem(c,
                                              record(parent, collection, none, QStringLiteral("journalArticle"), none));
            storage::IndexWriters::upsertItem(
                c, record(key("N", i), QStringLiteral("[]"), parent, QStringLiteral("note"), none));
            const QString pdf = key("F", i);
            storage::IndexWriters::upsertItem(
                c, record(pdf, QStringLiteral("[]"), parent, QStringLiteral("attachment"), pdfType));
            // The text is stored under the attachment's key, not the parent's. Even numbers get
            // it, so 1,000 of the selected parents have a PDF with text and 1,000 have one
            // without.
            if (i % 2 == 0)
                storage::IndexWriters::upsertPdfContent(c, {pdf, QStringLiteral("f.pdf"), QStringLiteral("text")});
            rows += 3;
        }
    }));
}

void BM_SelectCollection(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    // Declared first and so destroyed last: the folder outlives the stores and the database that
    // work inside it.
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    PlainProtector protector;
    platform::Sleeper &sleeper = platform::defaultSleeper();
    storage::PreferencesStore preferences{paths, protector, sleeper};
    storage::IndexDatabase db{paths, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    const platform::DeploymentSettings settings;
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    TimingHooks hooks;
    zotero::ZoteroLibraryState library{client, db, preferences, notifications, hooks, sleeper};
    bench::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
    fillIndex(db);
    // The result is dropped. Running this here keeps its cost out of the first timed selection.
    bench::run(db.getColumnsDatabase());

    double rowsMs = 0;
    double finalMs = 0;
    double worstRowsMs = 0;
    double worstFinalMs = 0;
    int iterations = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        hooks.timer = &timer;
        hooks.rowsSetNs = -1;
        timer.start();
        bench::run(library.selectCollection(QStringLiteral("BENCHCOL")));
        auto rows = library.items();
        auto loading = [&rows] {
            for (const auto &row : rows->rows()) {
                if (row.hasPdfContent == QLatin1String(storage::flag::kLoading))
                    return true;
            }
            return false;
        };
        // The statuses may already be final when the selection returns. Waiting for a signal that
        // was emitted before the connection existed would never end.
        bool finished = !loading();
        QObject::connect(rows.get(), &storage::ItemRowList::pdfContentStatusFinished, [&finished] { finished = true; });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // Taken before the check below, so walking the rows again doesn't count.
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (rows->size() != kCollectionItems || loading())
            state.SkipWithError("the selection did not list the collection's rows");
        // Both times share one start, so this is a part of the full time, not an addition to it:
        // 12,500,000 ns becomes 12.5 ms.
        const double rowsAt = hooks.rowsSetNs / 1e6;
        rowsMs += rowsAt;
        finalMs += seconds * 1000;
        worstRowsMs = std::max(worstRowsMs, rowsAt);
        worstFinalMs = std::max(worstFinalMs, seconds * 1000);
        ++iterations;
    }
    state.counters["rows_set_ms"] = rowsMs / iterations;
    state.counters["pdf_final_ms"] = finalMs / iterations;
    state.counters["worst_rows_set_ms"] = worstRowsMs;
    state.counters["worst_pdf_final_ms"] = worstFinalMs;
    // Goes to stderr, so it doesn't mix with a report that the benchmark library writes to stdout.
    std::fprintf(stderr, "rows set %.1f ms (worst %.1f), PDF status final %.1f ms (worst %.1f)\n", rowsMs / iterations,
                 worstRowsMs, finalMs / iterations, worstFinalMs);
}
// The fixed count lets one call do all ten selections, so the costly index isn't rebuilt to find a
// suitable count. Manual time makes the reported figure the one passed to SetIterationTime.
BENCHMARK(BM_SelectCollection)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

FOLVIA_BENCHMARK_MAIN();
