// SPDX-License-Identifier: MIT
// The writer's completion on a selected collection of 3,000 items with 30
// stored chunks each (1 abstract, 4 highlights, 5 notes and 20 PDF chunks of
// 1,536 dimensions, about 1.1 GB of vectors), against fake embedding and chat
// servers on 127.0.0.1. Timed: the local work before the request goes out
// (the query vector comes from the cache, then reading and ranking the
// chunks and building the prompt), the figure a user feels between a pause
// in typing and the request leaving.
// Targets: at most 1.5 s for the first request (the chunks read from the
// vectors database) and at most 200 ms once they are held in memory.
#include "bench_main.h"

#include <fakes/fake_embedding_servers.h>
#include <support/service_doubles.h>

#include <ai/ai_service.h>
#include <ai/similarity_service.h>
#include <ai/vector_store_ops.h>
#include <ai/writing_completion.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/statement.h>
#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <zotero/ai_engine_hooks.h>
#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>

using namespace folvia;
using platform::sqlite::Connection;

namespace {

// Builds one on-disk workspace with an item index and 90,000 stored vectors, then times
// prepareRequest against it in two states. Both benchmarks go through prepare() and share a single
// Fixture, so they see the same rows and the same completion object; they differ only in whether
// its vectors are dropped or held before each timed call. Preferences, index rows and vectors have
// to be in place before the collection is selected and the service initialized. Each iteration
// reports its own wall time, with process CPU time and prompt size as counters.
constexpr int kItems = 3000;
constexpr int kDimension = 1536;
const QString kCollection = QStringLiteral("COLLBENCH");
// The fixture caches the query vector for exactly this text, and the timed calls must pass the
// same text to find it; another text would add an embedding request to the measurement.
const QString kText = QStringLiteral("Soil microbes shape the roots of the plants they live with. ");

// One vector table to fill: its insert statement, the content type written into each row and key,
// and the number of rows per item.
struct Kind {
    std::string_view insert;
    const char *type;
    int chunks;
};
// The counts add up to 1 + 4 + 5 + 20 = 30 rows per item. All four statements must list their
// columns in the same order, because one loop binds parameters 1 to 6 for every table.
constexpr Kind kKinds[] = {
    {"INSERT INTO vectors_abstract (key, vector, metadata, parent_key, group_id, content_type) VALUES (?, ?, ?, ?, "
     "?, ?)",
     "abstract", 1},
    {"INSERT INTO vectors_highlights (key, vector, metadata, parent_key, group_id, content_type) VALUES (?, ?, ?, ?, "
     "?, ?)",
     "highlights", 4},
    {"INSERT INTO vectors_notes (key, vector, metadata, parent_key, group_id, content_type) VALUES (?, ?, ?, ?, ?, ?)",
     "notes", 5},
    {"INSERT INTO vectors_pdf_content (key, vector, metadata, parent_key, group_id, content_type) VALUES (?, ?, ?, "
     "?, ?, ?)",
     "pdf_content", 20},
};

// Pads the number to six digits, so 42 gives "IT000042". Index rows and vector rows both take
// their keys from here, which is what ties a chunk to its item.
QString itemKey(int i)
{
    return QStringLiteral("IT%1").arg(i, 6, 10, QLatin1Char('0'));
}

// User plus system time of the whole process, so work on the database's worker thread counts too
// and the figure can exceed the wall time.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Members are built in the order declared and hold references to earlier ones, so reordering them
// can hand out an object that does not exist yet. The folder comes first and is therefore removed
// last, after the stores that keep files in it are gone.
struct Fixture {
    Fixture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
        set(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI"));
        set(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small"));
        set(storage::prefs::kEmbeddingApiKey.key(), embeddings.apiKey());
        set(storage::providerApiKeyName(QStringLiteral("OpenAI")), embeddings.apiKey());
        bench::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));

        QElapsedTimer timer;
        timer.start();
        auto indexDb = bench::run(index.getDatabase());
        // A single transaction covers all 3,000 items; committing each one separately would make
        // the build much slower.
        bench::run(indexDb->run([](Connection &c) {
            c.transaction([&c] {
                storage::IndexWriters writers(c);
                for (int i = 0; i < kItems; ++i) {
                    storage::ItemRecord item;
                    item.itemKey = itemKey(i);
                    item.title = itemKey(i);
                    item.collections = QStringLiteral("[\"%1\"]").arg(kCollection);
                    item.groupId = QString(QLatin1StringView(""));
                    item.itemType = QStringLiteral("journalArticle");
                    writers.upsertItem(item);
                }
            });
        }));
        auto vectorsDb = bench::run(store.getDatabase());
        bench::run(vectorsDb->run([](Connection &c) {
            // The fixed seed repeats the same vectors from run to run with the same standard
            // library, so timings compare like with like.
            std::mt19937_64 random(7);
            std::uniform_real_distribution<double> value(-1, 1);
            // Left uninitialized because the loop over the dimensions overwrites all bytes for
            // each row. The buffer is refilled only after the previous row has been run and reset.
            QByteArray blob(kDimension * 8, Qt::Uninitialized);
            const std::string text(1000, 'x');
            c.transaction([&] {
                for (const Kind &kind : kKinds) {
                    // Prepared once per table and reused; for the PDF chunks that is one
                    // preparation for 60,000 rows.
                    platform::sqlite::Statement insert(c, kind.insert);
                    for (int i = 0; i < kItems; ++i) {
                        const QByteArray parent = itemKey(i).toUtf8();
                        for (int n = 0; n < kind.chunks; ++n) {
                            for (int d = 0; d < kDimension; ++d) {
                                const double x = value(random);
                                std::memcpy(blob.data() + d * 8, &x, 8); // little-endian hosts
                            }
                            // Parent, type and chunk number keep keys distinct, as in
                            // "IT000042_pdf_content_7".
                            const QByteArray key = parent + '_' + kind.type + '_' + QByteArray::number(n);
                            // The JSON is joined by hand without escaping, which works only while
                            // the keys, type names and filler text contain no quotes, backslashes
                            // or control characters.
                            const QByteArray metadata = "{\"content_type\":\"" + QByteArray(kind.type) +
                                                        "\",\"chunk_content\":\"" + QByteArray::fromStdString(text) +
                                                        "\",\"parent_key\":\"" + parent + "\"}";
                            insert.bindUtf8(1, key.toStdString());
                            insert.bindBlob(2, blob.constData(), static_cast<int>(blob.size()));
                            insert.bindUtf8(3, metadata.toStdString());
                            insert.bindUtf8(4, parent.toStdString());
                            insert.bindUtf8(5, "");
                            insert.bindUtf8(6, kind.type);
                            insert.run();
                            // SQLite rejects new bindings on a statement that has been stepped but
                            // not reset, so this must precede the next row's binds.
                            insert.reset();
                        }
                    }
                }
            });
        }));
        bench::run(state.selectCollection(kCollection));
        bench::run(service.initialize());
        // The query vector is cached from here on: only local work is timed.
        bench::run(service.embedQueryCached(kText));
        std::fprintf(stderr, "fixture: %d items, %d rows in view, %.0f MB of vectors, built in %.1f s\n", kItems,
                     state.items() ? state.items()->size() : 0, QFileInfo(store.vectorsDatabasePath()).size() / 1e6,
                     timer.elapsed() / 1000.0);
    }

    void set(const QString &key, const QString &value) { bench::run(preferences.setString(key, value)); }

    // Static because it runs while the members are still being initialized. Only the OpenAI base
    // is replaced, with the address of the fake server.
    static platform::DeploymentSettings settingsFor(const test::FakeEmbeddingServer &server)
    {
        platform::DeploymentSettings settings;
        settings.openAiBase = server.baseUrl().toString();
        return settings;
    }

    QTemporaryDir dir;
    platform::SettingsKeyValueStore keyValues{dir.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, platform::StandardFolders::under(dir.path())};
    test::PlainProtector protector;
    platform::Sleeper &sleeper = platform::defaultSleeper();
    storage::PreferencesStore preferences{paths, protector, sleeper};
    storage::IndexDatabase index{paths, sleeper};
    storage::VectorStore store{paths, sleeper, platform::defaultClock()};
    test::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    platform::HttpClient http;
    test::FakeEmbeddingServer embeddings{test::EmbeddingProvider::OpenAI};
    // Must stay below the embedding server, whose address it reads, and above the clients that are
    // given these settings.
    const platform::DeploymentSettings settings = settingsFor(embeddings);
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::AIService service{http, settings, preferences, keyValues, notifications, similarity};
    ai::VectorStoreOps ops{store, index, notifications};
    zotero::ZoteroApiClient api{http, settings, sleeper, preferences, notifications};
    zotero::AiEngineHooks hooks;
    zotero::ZoteroLibraryState state{api, index, preferences, notifications, hooks, sleeper};
    ai::WritingCompletion completion{service, ops, state, platform::defaultClock()};
};

Fixture &fixture()
{
    // The first benchmark to run pays for the build, before its timed loop starts; later calls
    // reuse the same object.
    static std::unique_ptr<Fixture> instance = std::make_unique<Fixture>();
    return *instance;
}

// Shared body of both benchmarks: puts the vectors in the wanted state, then times one
// prepareRequest per iteration.
void prepare(benchmark::State &state, bool fromMemory)
{
    Fixture &f = fixture();
    double cpu = 0;
    std::size_t promptSize = 0;
    for (auto _ : state) {
        // Dropping is repeated each time because the previous request may have left the chunks in
        // memory. In the other case an untimed request loads them if needed, so the result does
        // not depend on which benchmark ran first.
        if (!fromMemory)
            f.completion.dropVectors();
        else if (!f.completion.holdsVectors())
            bench::run(f.completion.prepareRequest(kText, QString()));
        const double before = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        const ai::WritingCompletion::Request request = bench::run(f.completion.prepareRequest(kText, QString()));
        // Manual time is given in seconds. Only this interval counts, which keeps the dropping or
        // loading above out of the result.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        cpu += cpuSeconds() - before;
        promptSize = static_cast<std::size_t>(request.prompt.size());
    }
    // Averaged over the iterations: 0.6 s summed over 3 iterations is reported as 0.2.
    state.counters["process_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["prompt_chars"] = static_cast<double>(promptSize);
}

void BM_WriterCompletionFirstRequest(benchmark::State &state)
{
    prepare(state, false);
}

void BM_WriterCompletionVectorsHeld(benchmark::State &state)
{
    prepare(state, true);
}

} // namespace

// The iteration count is fixed and small because each pass starts without the vectors and has to
// read them again.
BENCHMARK(BM_WriterCompletionFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterCompletionVectorsHeld)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

FOLVIA_BENCHMARK_MAIN();
