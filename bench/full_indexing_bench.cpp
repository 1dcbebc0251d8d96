// SPDX-License-Identifier: MIT
// A full indexing run of a large personal library against the fake Zotero
// service on loopback, answering without delay: 20,000 parents, 20,000 child
// notes, 10,000 PDF attachments whose full texts are 50 KB each, and 10,000
// annotations on those PDFs. The time runs from the start of the run until
// the last full text is stored. FOLVIA_BENCH_LIBRARY_SCALE (a percentage)
// makes the library smaller where time or memory is short.
// The databases go to the temporary folder (TMPDIR), so the figures follow
// that disk's commit cost.

#include "bench_main.h"

#include <support/service_doubles.h>

#include <fakes/fake_zotero_server.h>

#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace folvia;
using test::FakeZoteroServer;

namespace {

constexpr qsizetype kFullTextBytes = 50 * 1024;

using folvia::test::NullErrorLog;
using folvia::test::PlainProtector;

// The peak resident memory of the process so far, in MB (VmHWM).
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

int scaled(int count)
{
    bool ok = false;
    const int percent = qEnvironmentVariableIntValue("FOLVIA_BENCH_LIBRARY_SCALE", &ok);
    return ok && percent > 0 && percent < 100 ? count * percent / 100 : count;
}

// The library: each parent has a note; every second parent has a PDF with
// full text and one annotation on it.
int fillLibrary(FakeZoteroServer &server, int parents)
{
    const QString personal = QString::fromLatin1(FakeZoteroServer::kPersonal);
    int objects = 0;
    for (int i = 0; i < parents; ++i) {
        FakeZoteroServer::ParentSpec spec;
        spec.title = QStringLiteral("A study of reading habits, part %1").arg(i);
        spec.date = QStringLiteral("2019-05-01");
        spec.abstractNote = QStringLiteral("We measure how researchers read and annotate papers.");
        spec.creators = nlohmann::ordered_json::array({{{"creatorType", "author"}, {"lastName", "Doe"}}});
        spec.collections = {QStringLiteral("COLL%1").arg(i % 200, 4, 10, QLatin1Char('0'))};
        const QString parent = server.addParent(personal, spec);
        server.addNote(personal, parent, QStringLiteral("<p>Notes on part %1 with <b>emphasis</b>.</p>").arg(i));
        objects += 2;
        if (i % 2 == 0) {
            const QString pdf =
                server.addPdfWithSyntheticText(personal, parent, QStringLiteral("part-%1.pdf").arg(i), kFullTextBytes);
            FakeZoteroServer::AnnotationSpec annotation;
            annotation.text = QStringLiteral("an important sentence");
            annotation.comment = QStringLiteral("check this");
            server.addAnnotation(personal, pdf, annotation);
            objects += 2;
        }
    }
    return objects;
}

void BM_FullIndexingRun(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const int parents = scaled(20'000);
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<FakeZoteroServer>();
        const int objects = fillLibrary(*server, parents);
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
        const platform::DeploymentSettings settings = server->settings();
        zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
        zotero::AiEngineHooks hooks;
        zotero::ZoteroLibraryState library{client, db, preferences, notifications, hooks, sleeper};
        bench::run(preferences.setString(storage::prefs::kApi.key(), QString::fromLatin1(FakeZoteroServer::kApiKey)));
        bench::run(
            preferences.setString(storage::prefs::kUserId.key(), QString::fromLatin1(FakeZoteroServer::kUserId)));
        bench::run(library.loadCredentials());
        bench::run(db.getDatabase());
        int changes = 0;
        QObject::connect(&library, &zotero::ZoteroLibraryState::changed, [&changes] { ++changes; });
        server->http().resetMaxConcurrent();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const std::optional<qint64> stored = bench::run(library.indexFullLibrary(false));
        const double storedSeconds = timer.elapsed() / 1000.0;
        bench::run(library.fullTexts().whenIdle());
        const double seconds = timer.elapsed() / 1000.0;
        state.SetIterationTime(seconds);

        state.PauseTiming();
        const auto pdfRows = bench::run(db.withRetry(
            [](platform::sqlite::Connection &c) { return c.query("SELECT COUNT(*) AS n FROM pdf_content"); }));
        state.counters["objects"] = objects;
        state.counters["stored"] = static_cast<double>(stored.value_or(-1));
        state.counters["pdf_rows"] = platform::sqlite::toText(pdfRows.front().at(0)).toDouble();
        state.counters["objects_per_s"] = objects / seconds;
        state.counters["items_stored_s"] = storedSeconds;
        state.counters["peak_rss_mb"] = peakResidentMegabytes();
        state.counters["max_in_flight"] = server->http().maxConcurrent();
        state.counters["max_full_texts"] = library.fullTexts().maxInFlight();
        state.counters["notifications"] = changes;
        std::fprintf(stderr, "stored %lld of %d objects in %.2f s (items %.2f s), peak RSS %.0f MB, max in flight %d\n",
                     static_cast<long long>(stored.value_or(-1)), objects, seconds, storedSeconds,
                     peakResidentMegabytes(), server->http().maxConcurrent());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullIndexingRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

FOLVIA_BENCHMARK_MAIN();
