// SPDX-License-Identifier: MIT
// From the start of the services to the first painted main window, for a
// workspace of 20,000 items whose Zotero library (1,000 collections) has not
// changed since the last sync (the server answers 304).
#include <QApplication>

#include "bench_main.h"

#include <startup/app_services.h>

#include <ui/main/default_screen_factory.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>

#include <storage/index_database.h>
#include <storage/preferences_store.h>

#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>
#include <platform/sqlite/database.h>

#include <fakes/fake_zotero_server.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace folvia;

namespace {

constexpr int kItems = 20'000;
constexpr int kCollections = 1'000;

class OnlineResolver final : public platform::NameResolver {
public:
    QCoro::Task<platform::NameLookupResult> lookup(QString) override
    {
        platform::NameLookupResult result;
        result.addresses.append(QHostAddress(QStringLiteral("192.0.2.7")));
        co_return result;
    }
};

// Notes the first paint of the widget it watches.
class PaintWatch final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct Workspace {
    QTemporaryDir root;
    test::FakeZoteroServer server;
    OnlineResolver resolver;

    QString file(const QString &name) const { return QDir(root.path()).filePath(name); }
    platform::StandardFolders folders() const { return platform::StandardFolders::under(root.path()); }

    Workspace()
    {
        std::vector<QString> parents;
        for (int i = 0; i < kCollections; ++i) {
            std::optional<QString> parent;
            if (i % 4 != 0 && !parents.empty())
                parent = parents.back();
            const QString key = server.addCollection(QString(), QStringLiteral("Collection %1").arg(i), parent, 20);
            if (i % 4 == 0)
                parents.push_back(key);
        }
        const QString workspace = file(QStringLiteral("workspace"));
        QDir().mkpath(workspace);
        QDir().mkpath(folders().appData);
        QDir().mkpath(folders().documents);
        platform::SettingsKeyValueStore keyValues(file(QStringLiteral("settings.ini")));
        keyValues.setString(QStringLiteral("database_directory"), workspace);

        auto protector = platform::makePlatformCredentialProtector(folders().appData);
        storage::WorkspacePaths paths(keyValues, folders());
        storage::PreferencesStore preferences(paths, *protector, platform::defaultSleeper());
        const QString version = QString::number(server.libraryVersion(QString()));
        auto seeding = preferences.withDatabase([version](storage::PreferencesTransaction &t) {
            t.putRow(QStringLiteral("api"), QString::fromLatin1(test::FakeZoteroServer::kApiKey),
                     QStringLiteral("string"));
            t.putRow(QStringLiteral("userId"), QString::fromLatin1(test::FakeZoteroServer::kUserId),
                     QStringLiteral("string"));
            t.putRow(QStringLiteral("embedding-provider"), QStringLiteral("OpenAI"), QStringLiteral("string"));
            t.putRow(QStringLiteral("embedding-model"), QStringLiteral("text-embedding-3-small"),
                     QStringLiteral("string"));
            t.putRow(QStringLiteral("embedding-api-key"), QStringLiteral("sk-bench"), QStringLiteral("string"));
            t.putRow(QStringLiteral("libraryVersion"), version, QStringLiteral("string"));
            t.putRow(QStringLiteral("textFullySynced"), QStringLiteral("true"), QStringLiteral("boolean"));
        });
        bench::run(std::move(seeding));

        auto opening = platform::sqlite::Database::open(QDir(workspace).filePath(QStringLiteral("folvia_index.db")),
                                                        storage::IndexDatabase::indexSchema());
        auto index = bench::run(std::move(opening));
        auto filling = index->transaction([](platform::sqlite::Connection &c) {
            auto insert = c.prepare("INSERT INTO items (item_key, title, collections, group_id, item_type) "
                                    "VALUES (?, ?, ?, ?, ?)");
            for (int i = 0; i < kItems; ++i) {
                insert.reset();
                insert.bindAll(QStringLiteral("I%1").arg(i, 7, 10, QLatin1Char('0')),
                               QStringLiteral("Item title %1").arg(i), QStringLiteral("[C%1]").arg(i % kCollections),
                               QString(), QStringLiteral("journalArticle"));
                insert.run();
            }
        });
        bench::run(std::move(filling));
        bench::run(index->close());
        auto vectors = platform::sqlite::Database::open(QDir(workspace).filePath(QStringLiteral("folvia_vectors.db")),
                                                        storage::VectorStore::schema());
        auto vectorsDb = bench::run(std::move(vectors));
        bench::run(vectorsDb->close());
    }

    // A copy of the workspace for one start: earlier starts keep their own
    // files busy with their sync.
    startup::AppServicesOptions options(int run)
    {
        const QString copy = file(QStringLiteral("run%1").arg(run));
        QDir().mkpath(copy);
        const QDir source(file(QStringLiteral("workspace")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), QDir(copy).filePath(name));
        const QString settings = file(QStringLiteral("settings%1.ini").arg(run));
        platform::SettingsKeyValueStore keyValues(settings);
        keyValues.setString(QStringLiteral("database_directory"), copy);
        startup::AppServicesOptions options;
        options.folders = folders();
        options.keyValuesFile = settings;
        options.deployment = server.settings();
        options.resolver = &resolver;
        return options;
    }
};

struct Started {
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<ui::RootWindow> window;
};

void BM_StartToFirstPaintedMainWindow(benchmark::State &state)
{
    // Left to the end of the process on purpose: widgets must not outlive
    // the application object in static destruction.
    static auto *started = new std::vector<Started>;
    static ui::DefaultScreenFactory factory;
    ui::loadBundledFonts();
    static Workspace workspace;
    double collectionsMs = 0;
    static int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto options = workspace.options(runs++);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto services = std::make_unique<startup::AppServices>(std::move(options));
        const ui::StartFacts facts = bench::run(services->start());
        ui::applyApplicationTheme(*qApp);
        auto window = std::make_unique<ui::RootWindow>(services->context(), factory);
        services->attachWindow(*window);
        PaintWatch watch;
        QObject::connect(window->pages(), &ui::PageStack::topChanged, &watch,
                         [&watch](QWidget *page, const QString &route) {
                             if (route == QStringLiteral("/home"))
                                 page->installEventFilter(&watch);
                         });
        window->resize(1280, 800);
        window->show();
        window->start(facts);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);

        state.PauseTiming();
        while (services->library().collections().size() < static_cast<std::size_t>(kCollections) &&
               timer.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        collectionsMs = static_cast<double>(timer.elapsed());
        // The library's sync of this start may still be under way, and its
        // tasks resume on later iterations' event loops: every start's
        // services stay alive until the process ends, as in the program.
        window->hide();
        started->push_back(Started{std::move(services), std::move(window)});
        state.ResumeTiming();
    }
    state.counters["collections_loaded_ms"] = collectionsMs;
}
BENCHMARK(BM_StartToFirstPaintedMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

FOLVIA_GUI_BENCHMARK_MAIN();
