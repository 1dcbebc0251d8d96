// SPDX-License-Identifier: MIT
// From process start to the moment the sidebar is painted with the library's
// 1,000 collections (the headline figure; the first painted main window is a
// counter beside it), for a workspace of 20,000 items whose Zotero library
// has not changed since the last sync (the server answers 304). Every
// iteration starts a fresh process (this program, run with --start-child) on
// its own copy of the workspace; the fake Zotero server stays in the
// benchmark's process. The child reports the two moments on the system's
// monotonic clock, and the clock starts just before the process is spawned,
// so loading the program and the libraries counts too.
//
// Beside it, the anchor: bare_tree_window, a Qt program with a QMainWindow
// and a QTreeView of 1,000 rows, from its start to its tree painted (target:
// the sidebar at most 1.5 times that). And the whole process from start to
// exit, the program itself (folvia) against bare_tree_window, both ended by
// FOLVIA_QUIT_AFTER_MS, in wall and CPU time (target: at most 2 times).
//
//   startup_bench --serve FOLDER   makes the workspace and serves its Zotero
//                                  library until ended; FOLDER/env.txt then
//                                  holds the environment that starts the
//                                  program on it, for timing it from outside;
//                                  a file FOLDER/stop ends it.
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

#include <zotero/zotero_library_state.h>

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

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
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
            // A finished set-up: the start goes to the main window.
            t.putRow(QStringLiteral("wizard_finished"), QStringLiteral("true"), QStringLiteral("boolean"));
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

    // A copy of the workspace for one start.
    QString copyOfWorkspace(int run)
    {
        const QString copy = file(QStringLiteral("run%1").arg(run));
        QDir().mkpath(copy);
        const QDir source(file(QStringLiteral("workspace")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), QDir(copy).filePath(name));
        return copy;
    }

    // The deployment file that points the program at the fake server; the
    // online check asks for this machine's own name.
    QString deploymentFile()
    {
        const QString deployment = file(QStringLiteral("deployment.ini"));
        if (!QFile::exists(deployment)) {
            QFile out(deployment);
            out.open(QIODevice::WriteOnly);
            const platform::DeploymentSettings zotero = server.settings();
            QTextStream(&out) << "[services]\nzotero_api = " << zotero.zoteroApiBase
                              << "\nzotero_web = " << zotero.zoteroWebBase
                              << "\n[network]\nonline_probe_host = localhost\n";
        }
        return deployment;
    }

    // The arguments that start a child on a copy of the workspace.
    QStringList childArguments(int run)
    {
        const QString copy = copyOfWorkspace(run);
        const QString settings = file(QStringLiteral("settings%1.ini").arg(run));
        platform::SettingsKeyValueStore keyValues(settings);
        keyValues.setString(QStringLiteral("database_directory"), copy);
        return {QStringLiteral("--start-child"), root.path(), settings, deploymentFile(), lastTopLevel};
    }

    // The environment that starts the program itself on a copy of the
    // workspace: a home of its own whose settings name the copy and whose
    // application data holds the key the credentials were protected with.
    QProcessEnvironment programEnvironment(int run)
    {
        const QString copy = copyOfWorkspace(run);
        const QString home = file(QStringLiteral("home%1").arg(run));
        const QString config = QDir(home).filePath(QStringLiteral(".config/Folvia"));
        const QString appData = QDir(home).filePath(QStringLiteral(".local/share/Folvia/Folvia"));
        QDir().mkpath(config);
        QDir().mkpath(appData);
        QDir().mkpath(QDir(home).filePath(QStringLiteral("Documents")));
        const QDir keys(folders().appData);
        for (const QString &name : keys.entryList(QDir::Files))
            QFile::copy(keys.filePath(name), QDir(appData).filePath(name));
        platform::SettingsKeyValueStore keyValues(QDir(config).filePath(QStringLiteral("Folvia.conf")));
        keyValues.setString(QStringLiteral("database_directory"), copy);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("FOLVIA_DEPLOYMENT_FILE"), deploymentFile());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
};

Workspace &workspace()
{
    return bench::sharedRig<Workspace>();
}

// CPU seconds of the children this process has waited for, so far.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a child to its end, turning this process's event loop meanwhile (the
// fake server answers from it); its standard output.
QByteArray runChild(QProcess &child, const QString &program, const QStringList &arguments)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    while (child.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return child.readAllStandardOutput();
}

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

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

    const qint64 applicationMade = monotonicNanoseconds();
    auto *services = new startup::AppServices(std::move(options));
    const ui::StartFacts facts = bench::run(services->start());
    const qint64 servicesStarted = monotonicNanoseconds();
    ui::applyApplicationTheme(app);
    static ui::DefaultScreenFactory factory;
    auto *window = new ui::RootWindow(services->context(), factory);
    services->attachWindow(*window);
    window->resize(1280, 800);
    window->show();
    window->start(facts);
    const qint64 windowShown = monotonicNanoseconds();
    qint64 collectionsKnown = 0;
    QObject::connect(&services->library(), &zotero::ZoteroLibraryState::changed, [&] {
        if (!collectionsKnown && !services->library().collections().empty())
            collectionsKnown = monotonicNanoseconds();
    });
    QElapsedTimer limit;
    limit.start();
    while ((!watch.firstFrame || !watch.collectionsPainted) && limit.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // The two moments, then where the time went on the way.
    std::printf("%lld %lld %lld %lld %lld %lld\n", static_cast<long long>(watch.firstFrame),
                static_cast<long long>(watch.collectionsPainted), static_cast<long long>(applicationMade),
                static_cast<long long>(servicesStarted), static_cast<long long>(windowShown),
                static_cast<long long>(collectionsKnown));
    std::fflush(stdout);
    _exit(watch.firstFrame && watch.collectionsPainted ? 0 : 2);
}

void BM_StartToSidebarWithCollections(benchmark::State &state)
{
    Workspace &space = workspace();
    static int runs = 0;
    std::array<double, 5> phasesMs{};
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList arguments = space.childArguments(runs++);
        QProcess child;
        child.setProcessEnvironment(offscreenEnvironment());
        state.ResumeTiming();
        const qint64 spawned = monotonicNanoseconds();
        const QByteArray output = runChild(child, QCoreApplication::applicationFilePath(), arguments);
        state.PauseTiming();
        const QList<QByteArray> moments = output.trimmed().split(' ');
        if (child.exitCode() != 0 || moments.size() != 6) {
            state.SkipWithError("the child did not report its moments");
            break;
        }
        auto since = [&](int moment) { return double(moments[moment].toLongLong() - spawned) / 1e6; };
        state.SetIterationTime(since(1) / 1e3);
        phasesMs[0] += since(0);
        for (int moment = 2; moment < 6; ++moment)
            phasesMs[static_cast<size_t>(moment - 1)] += since(moment);
        state.ResumeTiming();
    }
    // Each from the spawn: the first painted main window, the application
    // object made, the services started, the window shown, the collections
    // known to the library.
    const double counted = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    const char *names[] = {"first_frame_ms", "application_ms", "services_ms", "window_shown_ms", "collections_ms"};
    for (size_t i = 0; i < phasesMs.size(); ++i)
        state.counters[names[i]] = phasesMs[i] / counted;
}
BENCHMARK(BM_StartToSidebarWithCollections)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareTreeWindowAnchor(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(offscreenEnvironment());
        const qint64 spawned = monotonicNanoseconds();
        const QByteArray output =
            runChild(child, QStringLiteral(FOLVIA_BARE_TREE_WINDOW), {QStringLiteral("--report-paint")});
        const qint64 painted = output.trimmed().toLongLong();
        if (child.exitCode() != 0 || painted == 0) {
            state.SkipWithError("the anchor did not report its paint");
            break;
        }
        state.SetIterationTime(double(painted - spawned) / 1e9);
    }
}
BENCHMARK(BM_BareTreeWindowAnchor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole process, start to exit after FOLVIA_QUIT_AFTER_MS (the argument):
// argument 2 is 0 for the program on the workspace, 1 for the anchor.
void BM_WholeProcessToExit(benchmark::State &state)
{
    const bool anchor = state.range(1) == 1;
    static int runs = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QProcessEnvironment env = anchor ? offscreenEnvironment() : workspace().programEnvironment(1000 + runs++);
        env.insert(QStringLiteral("FOLVIA_QUIT_AFTER_MS"), QString::number(state.range(0)));
        QProcess child;
        child.setProcessEnvironment(env);
        const double cpuBefore = childrenCpuSeconds();
        state.ResumeTiming();
        const QString program = anchor ? QStringLiteral(FOLVIA_BARE_TREE_WINDOW) : QStringLiteral(FOLVIA_PROGRAM);
        runChild(child, program, {});
        state.PauseTiming();
        cpu += childrenCpuSeconds() - cpuBefore;
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the process did not end by itself");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = 1e3 * cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_WholeProcessToExit)
    ->ArgNames({"quit_after_ms", "anchor"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Serves the workspace's library until ended, for timing the program from
// outside; writes the environment that starts it to FOLDER/env.txt, and
// ends once FOLDER/stop exists.
int serveWorkspace(const QString &folder)
{
    Workspace &space = workspace();
    const QProcessEnvironment env = space.programEnvironment(0);
    QFile out(QDir(folder).filePath(QStringLiteral("env.txt")));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    QTextStream text(&out);
    for (const char *name : {"HOME", "FOLVIA_DEPLOYMENT_FILE", "QT_QPA_PLATFORM"})
        text << name << "=" << env.value(QString::fromLatin1(name)) << "\n";
    text.flush();
    out.close();
    std::printf("serving; environment in %s; a file named stop there ends it\n", qPrintable(out.fileName()));
    std::fflush(stdout);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [folder] {
        if (QFile::exists(QDir(folder).filePath(QStringLiteral("stop"))))
            QCoreApplication::quit();
    });
    stopCheck.start(200);
    const int code = QCoreApplication::exec();
    bench::runBeforeApplicationEnds();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--start-child") == 0)
        return runStartChild(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0)
        return serveWorkspace(QString::fromLocal8Bit(argv[2]));
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    bench::runBeforeApplicationEnds();
    return 0;
}
