// SPDX-License-Identifier: MIT
// From process start to the first painted main window, and to the moment the
// sidebar is painted with the library's 1,000 collections, for a workspace of
// 20,000 items whose Zotero library has not changed since the last sync (the
// server answers 304). Every iteration starts a fresh process (this program,
// run with --start-child) on its own copy of the workspace; the fake Zotero
// server stays in the benchmark's process. The child reports the two moments
// on the system's monotonic clock, and the clock starts just before the
// process is spawned, so loading the program and the libraries counts too.
#include <QApplication>

#include "bench_main.h"

#include <startup/app_main.h>
#include <startup/app_services.h>

#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/main/default_screen_factory.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_row_model.h>
#include <ui/sidebar/sidebar_tree_view.h>
#include <ui/state/app_context.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>

#include <storage/index_database.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>

#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>
#include <platform/sqlite/database.h>

#include <fakes/fake_zotero_server.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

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

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes, on the monotonic clock, the first paint of the main window and the
// first paint of the sidebar's tree once it lists the collection it waits for.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QString lastCollection) : m_lastCollection(std::move(lastCollection)) {}
    qint64 firstFrame = 0;
    qint64 collectionsPainted = 0;

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (!firstFrame && object->objectName() == QStringLiteral("mainWindow"))
            firstFrame = monotonicNanoseconds();
        if (!collectionsPainted) {
            auto *widget = qobject_cast<QWidget *>(object);
            auto *tree = widget ? qobject_cast<ui::SidebarTreeView *>(widget->parentWidget()) : nullptr;
            auto *sidebar = tree ? qobject_cast<ui::LibrarySidebar *>(tree->parentWidget()) : nullptr;
            if (sidebar && sidebar->rowModel().findEntryRow(m_lastCollection) >= 0)
                collectionsPainted = monotonicNanoseconds();
        }
        return false;
    }

private:
    QString m_lastCollection;
};

struct Workspace {
    QTemporaryDir root;
    // The key of the last top-level collection: once the sidebar lists it,
    // it has every collection.
    QString lastTopLevel;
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
        lastTopLevel = parents.back();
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

    // A copy of the workspace for one start, and the arguments that start a
    // child on it.
    QStringList childArguments(int run)
    {
        const QString copy = file(QStringLiteral("run%1").arg(run));
        QDir().mkpath(copy);
        const QDir source(file(QStringLiteral("workspace")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), QDir(copy).filePath(name));
        const QString settings = file(QStringLiteral("settings%1.ini").arg(run));
        platform::SettingsKeyValueStore keyValues(settings);
        keyValues.setString(QStringLiteral("database_directory"), copy);
        const QString deployment = file(QStringLiteral("deployment.ini"));
        if (!QFile::exists(deployment)) {
            QFile out(deployment);
            out.open(QIODevice::WriteOnly);
            const platform::DeploymentSettings zotero = server.settings();
            QTextStream(&out) << "[services]\nzotero_api = " << zotero.zoteroApiBase
                              << "\nzotero_web = " << zotero.zoteroWebBase << "\n";
        }
        return {QStringLiteral("--start-child"), root.path(), settings, deployment, lastTopLevel};
    }
};

// The child: the program's own start on the given folders, reporting the two
// moments on standard output, then leaving at once (the sync it started is
// not what is measured).
int runStartChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    startup::prepareApplication(app);
    startup::AppServicesOptions options;
    options.folders = platform::StandardFolders::under(QString::fromLocal8Bit(argv[2]));
    options.keyValuesFile = QString::fromLocal8Bit(argv[3]);
    qputenv("FOLVIA_DEPLOYMENT_FILE", argv[4]);
    options.deployment = platform::DeploymentSettings::load();
    OnlineResolver resolver;
    options.resolver = &resolver;
    PaintWatch watch{QString::fromLocal8Bit(argv[5])};
    app.installEventFilter(&watch);

    auto *services = new startup::AppServices(std::move(options));
    const ui::StartFacts facts = bench::run(services->start());
    ui::applyApplicationTheme(app);
    static ui::DefaultScreenFactory factory;
    auto *window = new ui::RootWindow(services->context(), factory);
    services->attachWindow(*window);
    window->resize(1280, 800);
    window->show();
    window->start(facts);
    QElapsedTimer limit;
    limit.start();
    while ((!watch.firstFrame || !watch.collectionsPainted) && limit.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    std::printf("%lld %lld\n", static_cast<long long>(watch.firstFrame),
                static_cast<long long>(watch.collectionsPainted));
    std::fflush(stdout);
    _exit(watch.firstFrame && watch.collectionsPainted ? 0 : 2);
}

void BM_StartToFirstPaintedMainWindow(benchmark::State &state)
{
    static Workspace workspace;
    static int runs = 0;
    double collectionsMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList arguments = workspace.childArguments(runs++);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        state.ResumeTiming();
        const qint64 spawned = monotonicNanoseconds();
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // The fake server answers from this process's event loop.
        while (child.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        const QList<QByteArray> moments = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || moments.size() != 2) {
            state.SkipWithError("the child did not report both moments");
            break;
        }
        state.SetIterationTime(double(moments[0].toLongLong() - spawned) / 1e9);
        collectionsMs += double(moments[1].toLongLong() - spawned) / 1e6;
        state.ResumeTiming();
    }
    state.counters["collections_painted_ms"] =
        collectionsMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_StartToFirstPaintedMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--start-child") == 0)
        return runStartChild(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
