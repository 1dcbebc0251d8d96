// SPDX-License-Identifier: MIT
// One vector-indexing run over a collection of 500 items (an abstract and a
// note each, so two embedding requests and two saves per item) against the
// fake OpenAI on 127.0.0.1, which answers at once. Every wait goes through a
// sleeper that returns at once. Reported per item: the whole run, and the run
// without the embedding round trips (measured alone in the same program), in
// wall time and in CPU time of the event-loop thread.
// The databases go to the system's temporary folder, or to the folder named
// by FOLVIA_BENCH_DIR (a RAM folder such as /dev/shm leaves out the disk's
// sync on every commit).

#include "bench_main.h"

#include <support/service_doubles.h>

#include <ai/ai_engine_hooks_impl.h>
#include <ai/collection_vector_indexer.h>
#include <ai/similarity_service.h>
#include <ai/text_service.h>
#include <ai/vector_store_ops.h>

#include <fakes/fake_embedding_servers.h>

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <stdexcept>

using namespace folvia;

namespace {

constexpr int kItems = 500;
const QString kCollection = QStringLiteral("COLL0001");

class InstantSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds) override { co_return; }
};

using folvia::test::NullErrorLog;

platform::DeploymentSettings settingsFor(const test::FakeEmbeddingServer &server)
{
    platform::DeploymentSettings settings;
    settings.openAiBase = server.baseUrl().toString();
    return settings;
}

// CPU time of the calling thread.
double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Wall and event-loop CPU time of a span.
struct Span {
    double wallNs = 0;
    double cpuNs = 0;
};

QString folderTemplate()
{
    const QString folder = qEnvironmentVariable("FOLVIA_BENCH_DIR");
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/folvia-bench-XXXXXX");
}

QString itemKey(int item)
{
    return QStringLiteral("IT%1").arg(item, 6, 10, QLatin1Char('0'));
}

// The engine over fresh databases in a temporary folder, with the collection
// stored and the embedding key already tested.
struct Engine {
    Engine()
    {
        if (!root.isValid())
            throw std::runtime_error("no temporary folder");
        bench::run(preferences.setString(storage::prefs::kEmbeddingProvider.key(), QStringLiteral("OpenAI")));
        bench::run(preferences.setString(storage::prefs::kEmbeddingApiKey.key(), server.apiKey()));
        bench::run(
            preferences.setString(storage::prefs::kEmbeddingModel.key(), QStringLiteral("text-embedding-3-small")));
        bench::run(preferences.setBool(storage::prefs::kTextFullySynced.key(), true));
        bench::run(index.batch([](platform::sqlite::Connection &c) {
            for (int i = 0; i < kItems; ++i) {
                storage::ItemRecord item;
                item.itemKey = itemKey(i);
                item.collections = QStringLiteral("[\"%1\"]").arg(kCollection);
                item.groupId = QString(QLatin1StringView(""));
                item.title = QStringLiteral("Title %1").arg(i, 6, 10, QLatin1Char('0'));
                item.itemType = QStringLiteral("journalArticle");
                item.abstract = QStringLiteral("Abstract %1: how retreating glaciers change the rivers below.").arg(i);
                storage::IndexWriters::upsertItem(c, item);
                storage::ItemRecord note;
                note.itemKey = QStringLiteral("NT%1").arg(i, 6, 10, QLatin1Char('0'));
                note.groupId = item.groupId;
                note.itemType = QStringLiteral("note");
                note.parentItemKey = item.itemKey;
                storage::IndexWriters::upsertItem(c, note);
                storage::IndexWriters::upsertNote(
                    c, {note.itemKey, item.itemKey,
                        QStringLiteral("<p>Reading note %1 on <b>meltwater</b> and sediment.</p>").arg(i)});
            }
        }));
        bench::run(indexer.ensureSimilarityReady());
    }

    // Selects the collection and waits for its vector run; gives the run's time.
    Span indexCollection()
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuNs();
        bench::run(state.selectCollection(kCollection));
        // Every step of the run ends in an event, so the last one wakes this.
        while (state.isProcessingVectors())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return {static_cast<double>(timer.nsecsElapsed()), threadCpuNs() - cpuStart};
    }

    QTemporaryDir root = folderTemplate().isEmpty() ? QTemporaryDir() : QTemporaryDir(folderTemplate());
    platform::StandardFolders folders = platform::StandardFolders::under(root.path());
    platform::SettingsKeyValueStore keyValues{root.filePath(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, folders};
    std::unique_ptr<platform::CredentialProtector> protector = platform::makePlatformCredentialProtector(root.path());
    InstantSleeper sleeper;
    platform::SystemClock clock;
    storage::PreferencesStore preferences{paths, *protector, sleeper};
    storage::IndexDatabase index{paths, sleeper};
    storage::VectorStore store{paths, sleeper, clock};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    test::FakeEmbeddingServer server{test::EmbeddingProvider::OpenAI};
    platform::HttpClient http;
    platform::DeploymentSettings settings = settingsFor(server);
    ai::SimilarityService similarity{http, settings, preferences, notifications};
    ai::TextService texts;
    ai::VectorStoreOps ops{store, index, notifications};
    ai::CollectionVectorIndexer indexer{ops, texts, similarity};
    ai::AiEngineHooksImpl hooks{indexer, ops};
    zotero::ZoteroApiClient api{http, settings, sleeper, preferences, notifications};
    zotero::ZoteroLibraryState state{api, index, preferences, notifications, hooks, sleeper};
};

// The time of one embedding request of one short text, as the run sends them.
Span embeddingRoundTrip(Engine &engine)
{
    constexpr int kRequests = 200;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuNs();
    for (int i = 0; i < kRequests; ++i) {
        const QStringList one{QStringLiteral("Abstract %1: how retreating glaciers change the rivers below.").arg(i)};
        bench::run(engine.similarity.getEmbeddings(one));
    }
    return {static_cast<double>(timer.nsecsElapsed()) / kRequests, (threadCpuNs() - cpuStart) / kRequests};
}

void BM_IndexCollectionOf500Items(benchmark::State &state)
{
    Span run;
    Span roundTrip;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>();
        const Span request = embeddingRoundTrip(*engine);
        roundTrip.wallNs += request.wallNs;
        roundTrip.cpuNs += request.cpuNs;
        const int requestsBefore = engine->server.requestCount();
        state.ResumeTiming();
        const Span elapsed = engine->indexCollection();
        state.PauseTiming();
        if (engine->server.requestCount() - requestsBefore != 2 * kItems)
            state.SkipWithError("the run did not embed every source once");
        run.wallNs += elapsed.wallNs;
        run.cpuNs += elapsed.cpuNs;
        ++runs;
        engine.reset();
        state.ResumeTiming();
    }
    const auto perItemMs = [runs](double ns) { return ns / runs / kItems / 1e6; };
    const auto perRequestMs = [runs](double ns) { return ns / runs / 1e6; };
    state.counters["run_ms_per_item"] = perItemMs(run.wallNs);
    state.counters["embedding_request_ms"] = perRequestMs(roundTrip.wallNs);
    state.counters["overhead_ms_per_item"] = perItemMs(run.wallNs) - 2 * perRequestMs(roundTrip.wallNs);
    state.counters["loop_cpu_ms_per_item"] = perItemMs(run.cpuNs);
    state.counters["loop_cpu_overhead_ms_per_item"] = perItemMs(run.cpuNs) - 2 * perRequestMs(roundTrip.cpuNs);
}

// The steps of one item, alone, to show where a run's time goes: 0 one index
// read (the abstract), 1 a hasVectors miss, 2 the save of one chunk, 3 the
// chunking of a short text, 4 one embedding request.
void BM_ItemSteps(benchmark::State &state)
{
    Engine engine;
    const QString personal = QString(QLatin1StringView(""));
    int i = 0;
    for (auto _ : state) {
        const QString key = itemKey(i++ % kItems);
        switch (state.range(0)) {
        case 0:
            bench::run(engine.index.getAbstract(key));
            break;
        case 1:
            bench::run(engine.ops.hasVectors(key, QStringLiteral("abstract"), personal));
            break;
        case 2: {
            std::vector<ai::VectorEntry> entries;
            entries.push_back({key + QStringLiteral("_abstract_1"), QStringLiteral("abstract"),
                               ai::Embedding(1536, 0.5), nlohmann::ordered_json{{"parent_key", key.toStdString()}}});
            bench::run(engine.ops.saveVectorsBatch(std::move(entries), personal));
            break;
        }
        case 3:
            bench::run(engine.texts.splitIntoChunks(QStringLiteral("abstract"), {QStringLiteral("A short abstract.")}));
            break;
        default:
            bench::run(engine.similarity.getEmbeddings({QStringLiteral("A short abstract.")}));
            break;
        }
    }
}
BENCHMARK(BM_ItemSteps)
    ->ArgName("step")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK(BM_IndexCollectionOf500Items)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

FOLVIA_BENCHMARK_MAIN();
