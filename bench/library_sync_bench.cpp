// SPDX-License-Identifier: MIT
// The incremental sync of a stored library after 500 of its items changed on
// the fake Zotero service on loopback, answering without delay, with every
// pause of the sync made zero. The stored library holds 1,000 items: 500
// parents, 250 child notes, 125 PDF attachments with full text and 125
// annotations on them. Each iteration changes 500 items on the service
// (outside the measured time) and runs one sync. The mixed case changes 250
// parents (title and abstract), 100 notes, 100 PDFs (title and full text) and
// 50 annotations; the parents case changes the 500 parents.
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

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace folvia;
using test::FakeZoteroServer;
using Json = nlohmann::ordered_json;

namespace {

// The counts fit together in fill(): notes go on parents 0 to 249 and PDFs on parents 499 down to
// 375. kNotes and kPdfs must therefore not exceed kParents. kPdfs also counts the annotations, one
// per PDF, so the total is 500 + 250 + 2 * 125 = 1,000.
constexpr int kParents = 500;
constexpr int kNotes = 250;
constexpr int kPdfs = 125;
// Both cases must add up to this number: checkStored() compares the item requests with it, and the
// per-item figures divide by it.
constexpr int kChangedItems = 500;

const QString kPersonal = QString::fromLatin1(FakeZoteroServer::kPersonal);

using folvia::test::NullErrorLog;
using folvia::test::PlainProtector;

// Counts the pauses asked for and lets the current event end instead of
// waiting: a loop that waits for another task must still let it run.
class ZeroSleeper final : public platform::Sleeper {
public:
    // The duration is only added up, never waited for. The co_await still gives control back once,
    // so a loop that polls for another task cannot starve it.
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        ++pauses;
        asked += duration;
        co_await platform::afterCurrentEvent();
    }
    int pauses = 0;
    std::chrono::milliseconds asked{0};
};

// Seconds on the given CPU clock, for example 2 s and 500,000,000 ns give 2.5. The callers use
// only the difference between two readings.
double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes, and drops the process
// figures after them. Where the file cannot be opened the report shows a question mark instead.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().trimmed()).section(u' ', 0, 2);
}

// Keys in the order of creation. change() and checkStored() both address items by their index
// here, so the order must stay as fill() made it; pdfs[i] and annotations[i] belong together.
struct LibraryKeys {
    QStringList parents, notes, pdfs, annotations;
};

LibraryKeys fill(FakeZoteroServer &server)
{
    LibraryKeys keys;
    for (int i = 0; i < kParents; ++i) {
        FakeZoteroServer::ParentSeed parent;
        parent.title = QStringLiteral("Paper %1").arg(i);
        parent.abstractNote = QStringLiteral("Abstract of paper %1, long enough to be a real sentence.").arg(i);
        parent.date = QStringLiteral("2021-03-04");
        // Spreads the parents over 20 collections of 25 each: parent 23 gets 23 % 20 = 3, hence
        // COLL0003.
        parent.collections = {QStringLiteral("COLL%1").arg(i % 20, 4, 10, QLatin1Char('0'))};
        parent.creators = Json::array({Json{{"creatorType", "author"}, {"firstName", "Ada"}, {"lastName", "Doe"}}});
        keys.parents.append(server.addParent(kPersonal, parent));
    }
    for (int i = 0; i < kNotes; ++i)
        keys.notes.append(server.addNote(kPersonal, keys.parents[i], QStringLiteral("<p>Note %1</p>").arg(i)));
    for (int i = 0; i < kPdfs; ++i) {
        // Counts from the end, so PDF 0 hangs on parent 499 and PDF 124 on parent 375. No parent
        // has both a note and a PDF.
        const QString parent = keys.parents[kParents - 1 - i];
        const QString pdf = server.addPdf(kPersonal, parent, QStringLiteral("paper%1.pdf").arg(i),
                                          QStringLiteral("Full text of paper %1. ").arg(i).repeated(40));
        keys.pdfs.append(pdf);
        FakeZoteroServer::AnnotationSeed annotation;
        annotation.text = QStringLiteral("Marked passage %1").arg(i);
        keys.annotations.append(server.addAnnotation(kPersonal, pdf, annotation));
    }
    return keys;
}

// change() writes these texts and checkStored() expects them, so both must build them here. The
// round is part of the text: a value left over from an earlier round cannot pass as the new one.
QString changedTitle(int round, int i)
{
    return QStringLiteral("Changed %1 paper %2").arg(round).arg(i);
}
QString changedNote(int round, int i)
{
    return QStringLiteral("<p>Edited %1 note %2</p>").arg(round).arg(i);
}
QString changedText(int round, int i)
{
    return QStringLiteral("New text %1 of PDF %2").arg(round).arg(i);
}
QString changedComment(int round, int i)
{
    return QStringLiteral("Comment %1 on %2").arg(round).arg(i);
}

// The items changed in one round, in the counts of the case.
struct Changes {
    // Each count takes that many items from the front of its key list, so it must not exceed the
    // list's length.
    int parents, notes, pdfs, annotations;
};

void change(FakeZoteroServer &server, const LibraryKeys &keys, const Changes &counts, int round)
{
    for (int i = 0; i < counts.parents; ++i) {
        server.updateItem(kPersonal, keys.parents[i], [&](Json &data) {
            data["title"] = changedTitle(round, i).toStdString();
            // The JSON library stores std::string in UTF-8, hence the conversion from QString.
            data["abstractNote"] = QStringLiteral("Abstract %1 of paper %2").arg(round).arg(i).toStdString();
        });
    }
    for (int i = 0; i < counts.notes; ++i)
        server.updateItem(kPersonal, keys.notes[i],
                          [&](Json &data) { data["note"] = changedNote(round, i).toStdString(); });
    for (int i = 0; i < counts.pdfs; ++i) {
        // A PDF gets a new full text and a new title but counts as one changed item, since
        // itemRequests() leaves out requests for full texts.
        server.setFullText(kPersonal, keys.pdfs[i], changedText(round, i));
        server.updateItem(kPersonal, keys.pdfs[i],
                          [&](Json &data) { data["title"] = changedTitle(round, i).toStdString(); });
    }
    for (int i = 0; i < counts.annotations; ++i) {
        server.updateItem(kPersonal, keys.annotations[i],
                          [&](Json &data) { data["annotationComment"] = changedComment(round, i).toStdString(); });
    }
}

// Requests for one item (not its full text).
int itemRequests(FakeZoteroServer &server)
{
    int n = 0;
    for (const auto &request : server.http().requests()) {
        const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
        // A path of the form /users/1/items/KEY splits into four parts and counts. The list path
        // without a key has three parts, and one with a further part after the key has five;
        // neither counts.
        n += parts.size() == 4 && parts[2] == QStringLiteral("items") ? 1 : 0;
    }
    return n;
}

// Members are built in the order of declaration and destroyed in reverse. Many take references to
// earlier ones, so moving a declaration can hand out a reference to an object not yet built.
struct Env {
    Env()
    {
        // The key and the user id must be in the preferences before loadCredentials() runs below.
        bench::run(preferences.setString(storage::prefs::kApi.key(), QString::fromLatin1(FakeZoteroServer::kApiKey)));
        bench::run(
            preferences.setString(storage::prefs::kUserId.key(), QString::fromLatin1(FakeZoteroServer::kUserId)));
        bench::run(state.loadCredentials());
    }
    // Waits for the sync and the full texts while all members still exist; they are destroyed only
    // after this body ends.
    ~Env()
    {
        bench::run(state.whenSyncIdle());
        bench::run(state.fullTexts().whenIdle());
    }

    // First column of the first row, or nullopt when no row matches, which lets the caller tell a
    // missing row from a wrong text.
    std::optional<QString> storedText(const char *sql, const QString &key)
    {
        auto rows = bench::run(db.withRetry([sql, key](platform::sqlite::Connection &c) { return c.query(sql, key); }));
        if (rows.empty())
            return std::nullopt;
        return platform::sqlite::toText(rows.front().at(0));
    }
    // For queries that always give a row, such as COUNT(*): the first row is read without a check.
    qint64 count(const char *sql)
    {
        auto rows = bench::run(db.withRetry([sql](platform::sqlite::Connection &c) { return c.query(sql); }));
        return platform::sqlite::toInt64(rows.front().at(0));
    }

    // Declared first and so removed last, after the database and the preferences that live in it
    // are gone.
    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    PlainProtector protector;
    // The one sleeper handed to the preferences, the database, the client and the library state,
    // so the pauses of all of them are counted together.
    ZeroSleeper sleeper;
    storage::PreferencesStore preferences{paths, protector, sleeper};
    storage::IndexDatabase db{paths, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    FakeZoteroServer server;
    platform::HttpClient http;
    // Taken from the fake server, which must be declared above; the client receives these
    // settings.
    platform::DeploymentSettings settings = server.settings();
    zotero::ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState state{client, db, preferences, notifications, hooks, sleeper};
};

// Whether the last sync stored what the round changed; says what is wrong
// when not.
std::optional<QString> checkStored(Env &env, const LibraryKeys &keys, const Changes &counts, int round)
{
    const auto expect = [](const std::optional<QString> &got, const QString &wanted,
                           const QString &what) -> std::optional<QString> {
        // An empty optional never equals a string, so a missing row counts as a problem too.
        if (got == wanted)
            return std::nullopt;
        return what + QStringLiteral(": got \"") + got.value_or(QStringLiteral("<no row>")) + QStringLiteral("\"");
    };
    std::vector<std::optional<QString>> problems;
    // Samples the first, middle and last changed parent: 0, 125 and 249 of 250, or 0, 250 and 499
    // of 500. The count must be at least 1, or the last index would be -1.
    for (int i : {0, counts.parents / 2, counts.parents - 1}) {
        problems.push_back(expect(env.storedText("SELECT title FROM items WHERE item_key = ?", keys.parents[i]),
                                  changedTitle(round, i), QStringLiteral("parent title")));
    }
    // Only the last changed note is read. The guard keeps the index from becoming -1 in the
    // parents case, which changes no notes; the same holds for the two blocks below.
    if (counts.notes > 0) {
        const int i = counts.notes - 1;
        problems.push_back(
            expect(env.storedText("SELECT note_content FROM notes_table WHERE note_key = ?", keys.notes[i]),
                   changedNote(round, i), QStringLiteral("note")));
    }
    if (counts.pdfs > 0) {
        const int i = counts.pdfs - 1;
        // The benchmark does not wait for the full texts after a measured sync, so this text must
        // already be stored when syncModifiedItems() returns.
        problems.push_back(
            expect(env.storedText("SELECT pdf_content FROM pdf_content WHERE item_key = ?", keys.pdfs[i]),
                   changedText(round, i), QStringLiteral("full text")));
    }
    if (counts.annotations > 0) {
        const int i = counts.annotations - 1;
        problems.push_back(
            expect(env.storedText("SELECT annotation_comment FROM highlights_table WHERE annotation_key = ?",
                                  keys.annotations[i]),
                   changedComment(round, i), QStringLiteral("annotation comment")));
    }
    problems.push_back(expect(bench::run(env.preferences.getString(storage::prefs::kLibraryVersion.key())),
                              QString::number(env.server.libraryVersion(kPersonal)), QStringLiteral("version")));
    // Counts the requests since clearRequests(). A sync that fetches unchanged items, or the same
    // item twice, fails here even if the stored data is right.
    const int requested = itemRequests(env.server);
    if (requested != kChangedItems)
        problems.push_back(QStringLiteral("%1 item requests").arg(requested));
    // The changes only edit items, so the table must still hold 1,000 rows.
    const qint64 rows = env.count("SELECT COUNT(*) FROM items");
    if (rows != kParents + kNotes + 2 * kPdfs)
        problems.push_back(QStringLiteral("%1 item rows").arg(rows));
    // Checks that passed left an empty entry; the first real problem in the order above is
    // reported.
    for (const auto &problem : problems) {
        if (problem)
            return problem;
    }
    return std::nullopt;
}

void BM_IncrementalSync(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const bool mixed = state.range(0) == 1;
    const Changes counts = mixed ? Changes{250, 100, 100, 50} : Changes{kChangedItems, 0, 0, 0};
    state.SetLabel(mixed ? "mixed items" : "parents only");

    Env env;
    const LibraryKeys keys = fill(env.server);
    QElapsedTimer firstSync;
    firstSync.start();
    // Stores the whole library first, so that the loop measures only changes. Waiting for the full
    // texts keeps their work out of the first measured round.
    bench::run(env.state.syncModifiedItems());
    bench::run(env.state.fullTexts().whenIdle());
    const double firstSyncMs = static_cast<double>(firstSync.nsecsElapsed()) / 1e6;
    if (env.count("SELECT COUNT(*) FROM items") != kParents + kNotes + 2 * kPdfs) {
        state.SkipWithError("the first sync did not store the library");
        return;
    }

    double wallMs = 0;
    double processCpuMs = 0;
    double threadCpuMs = 0;
    double worstWallMs = 0;
    int pauses = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        change(env.server, keys, counts, round);
        // Must come after change() and before the sync, so that checkStored() sees the requests of
        // this sync alone.
        env.server.http().clearRequests();
        // Reset each round; the figure printed at the end is that of the last sync.
        env.sleeper.pauses = 0;

        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        // Covers the calling thread only, while the process clock also includes the work of other
        // threads.
        const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer timer;
        timer.start();
        bench::run(env.state.syncModifiedItems());
        // Read before the CPU clocks, so that their cost stays out of the measured time.
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // With manual time only this value counts, which leaves change() and checkStored() out of
        // the result.
        state.SetIterationTime(seconds);
        processCpuMs += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1000;
        threadCpuMs += (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart) * 1000;
        wallMs += seconds * 1000;
        worstWallMs = std::max(worstWallMs, seconds * 1000);
        pauses = env.sleeper.pauses;

        if (const auto problem = checkStored(env, keys, counts, round)) {
            state.SkipWithError(("the sync did not store the changes: " + problem->toStdString()).c_str());
            return;
        }
    }
    // After 5 rounds this is 1 / (5 * 500) = 1 / 2,500. The worst time belongs to a single sync
    // and is divided by 500 only.
    const double perItem = 1.0 / (round * kChangedItems);
    state.counters["wall_ms_per_item"] = wallMs * perItem;
    state.counters["worst_wall_ms_per_item"] = worstWallMs / kChangedItems;
    state.counters["process_cpu_ms_per_item"] = processCpuMs * perItem;
    state.counters["main_thread_cpu_ms_per_item"] = threadCpuMs * perItem;
    std::fprintf(stderr,
                 "%s: %d items per sync; per item: wall %.3f ms (worst sync %.3f), process CPU %.3f ms, main thread "
                 "CPU %.3f ms; %d zero pauses per sync; first sync of %d items %.0f ms; load average %s\n",
                 mixed ? "mixed" : "parents", kChangedItems, wallMs * perItem, worstWallMs / kChangedItems,
                 processCpuMs * perItem, threadCpuMs * perItem, pauses, kParents + kNotes + 2 * kPdfs, firstSyncMs,
                 qPrintable(loadAverage()));
}
// Argument 0 is the parents case and 1 the mixed one. Each run builds its own Env and repeats the
// first sync; with the iteration count fixed, no extra runs are needed to find one.
BENCHMARK(BM_IncrementalSync)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

FOLVIA_BENCHMARK_MAIN();
