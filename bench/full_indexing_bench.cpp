// SPDX-License-Identifier: MIT
// A full indexing run of a large personal library against the fake Zotero
// service on loopback, answering without delay: per 20,000 parents, 20,000
// child notes, 10,000 PDF attachments whose full texts are 50 KB each, and
// 10,000 annotations on those PDFs (60,000 objects; arg 1: twice that, 120,000).
// The fake service runs in a process of its own (this program, started with
// --serve), so the peak resident memory reported is the indexing's alone. The
// time runs from the start of the run until the last full text is stored.
// FOLVIA_BENCH_LIBRARY_SCALE (a percentage) makes the library smaller where
// time or memory is short.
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
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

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
        FakeZoteroServer::ParentSeed spec;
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
            FakeZoteroServer::AnnotationSeed annotation;
            annotation.text = QStringLiteral("an important sentence");
            annotation.comment = QStringLiteral("check this");
            server.addAnnotation(personal, pdf, annotation);
            objects += 2;
        }
    }
    return objects;
}

// The fake service in its own process: it fills the library, prints its base
// address, and on each "stats" line from standard input prints the most
// requests it has had in flight at once; it ends when its input closes.
int serveLibrary(int parents)
{
    FakeZoteroServer server;
    const int objects = fillLibrary(server, parents);
    server.http().resetMaxConcurrent();
    std::printf("%s %d\n", qPrintable(server.settings().zoteroApiBase), objects);
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "stats") {
            std::printf("%d\n", server.http().maxConcurrent());
            std::fflush(stdout);
        }
    }
    return 0;
}

// Reads one line from the server process, running the event loop meanwhile.
QByteArray readLine(QProcess &server)
{
    server.waitForStarted();
    while (!server.canReadLine() && server.state() == QProcess::Running)
        server.waitForReadyRead(100);
    return server.readLine().trimmed();
}

void BM_FullIndexingRun(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const int parents = scaled(20'000) * static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QProcess serverProcess;
        serverProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        serverProcess.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--serve"), QString::number(parents)});
        const QList<QByteArray> announced = readLine(serverProcess).split(' ');
        if (announced.size() != 2) {
            state.SkipWithError("the fake service did not start");
            break;
        }
        const int objects = announced[1].toInt();
        platform::DeploymentSettings settings;
        settings.zoteroApiBase = QString::fromLatin1(announced[0]);
        settings.zoteroWebBase = settings.zoteroApiBase;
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
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const std::optional<qint64> stored = bench::run(library.indexFullLibrary(false));
        const double storedSeconds = timer.elapsed() / 1000.0;
        bench::run(library.fullTexts().whenIdle());
        const double seconds = timer.elapsed() / 1000.0;
        state.SetIterationTime(seconds);

        state.PauseTiming();
        serverProcess.write("stats\n");
        const int maxInFlight = readLine(serverProcess).toInt();
        serverProcess.closeWriteChannel();
        serverProcess.waitForFinished(10'000);
        const auto pdfRows = bench::run(db.withRetry(
            [](platform::sqlite::Connection &c) { return c.query("SELECT COUNT(*) AS n FROM pdf_content"); }));
        state.counters["objects"] = objects;
        state.counters["stored"] = static_cast<double>(stored.value_or(-1));
        state.counters["pdf_rows"] = platform::sqlite::toText(pdfRows.front().at(0)).toDouble();
        state.counters["objects_per_s"] = objects / seconds;
        state.counters["items_stored_s"] = storedSeconds;
        state.counters["peak_rss_mb"] = peakResidentMegabytes();
        state.counters["max_in_flight"] = maxInFlight;
        state.counters["max_full_texts"] = library.fullTexts().maxInFlight();
        state.counters["notifications"] = changes;
        std::fprintf(stderr, "stored %lld of %d objects in %.2f s (items %.2f s), peak RSS %.0f MB, max in flight %d\n",
                     static_cast<long long>(stored.value_or(-1)), objects, seconds, storedSeconds,
                     peakResidentMegabytes(), maxInFlight);
        state.ResumeTiming();
    }
}
// Each size in a process of its own (--benchmark_filter), since the peak
// memory is the process's highest so far.
BENCHMARK(BM_FullIndexingRun)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serveLibrary(std::atoi(argv[2]));
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
