// SPDX-License-Identifier: MIT
#include "app_services.h"

#include <ui/frame/desktop_url_opener.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/frame/root_window.h>
#include <ui/frame/start_checks.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/state/app_context.h>
#include <ui/state/writer_window_toggle.h>
#include <ui/theme/theme_state.h>

#include <ai/ai_column_run.h>
#include <ai/ai_engine_hooks_impl.h>
#include <ai/ai_service.h>
#include <ai/ai_service_run_backend.h>
#include <ai/collection_vector_indexer.h>
#include <ai/column_store.h>
#include <ai/prompts_provider.h>
#include <ai/similarity_service.h>
#include <ai/table_cells.h>
#include <ai/text_service.h>
#include <ai/vector_store_ops.h>
#include <ai/writing_completion.h>

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>
#include <zotero/zotero_sign_in.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_lock.h>
#include <storage/workspace_paths.h>

#include <storage/preference_keys.h>
#include <storage/sqlite_setup.h>
#include <storage/stored_start_facts.h>

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/debug_log.h>
#include <platform/firebase_core.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace folvia::startup {

namespace {

std::unique_ptr<platform::KeyValueStore> makeKeyValues(const std::optional<QString> &file)
{
    if (file)
        return std::make_unique<platform::SettingsKeyValueStore>(*file);
    return std::make_unique<platform::SettingsKeyValueStore>();
}

// The strings are taken by value and the log is a local, so the coroutine frame keeps both alive
// until the write has ended, even after the lambda that spawned it is gone.
QCoro::Task<> writeOneErrorLogEntry(QString documentsFolder, QString message)
{
    storage::ErrorLog log(std::move(documentsFolder), platform::defaultClock());
    auto writing = log.writeErrorLog(std::move(message), std::nullopt);
    co_await std::move(writing);
}

// The protector reports a replaced key from the preferences database's
// worker; the entry is written from the event loop, with its own log object
// so the report never depends on the services still being there.
std::unique_ptr<platform::CredentialProtector> makeProtector(const platform::StandardFolders &folders)
{
    return platform::makePlatformCredentialProtector(
        folders.appData, [documents = folders.documents](const QString &message) {
            QMetaObject::invokeMethod(
                qApp,
                [documents, message] {
                    // Spawned without an owner object, so the wait for the library's tasks in
                    // shutDown() does not cover it, but the last wait there does.
                    platform::spawn(writeOneErrorLogEntry(documents, message), nullptr,
                                    QStringLiteral("Error writing the error log: "));
                },
                Qt::QueuedConnection);
        });
}

} // namespace

// Fills only the folders and the deployment settings. The key-value file and the resolver keep
// their declared defaults.
AppServicesOptions AppServicesOptions::fromSystem()
{
    AppServicesOptions options;
    options.folders = platform::StandardFolders::fromSystem();
    options.deployment = platform::DeploymentSettings::load();
    return options;
}

// The services, in the order they are made; they go in the reverse order,
// the databases last.
struct AppServices::Services {
    Services(AppServices &owner, AppServicesOptions options);

    // Members are built in this order whatever the initializer list says, so each one may use only
    // those above it. These two come first because the key protector, the paths and the network
    // services are built from them.
    platform::DeploymentSettings m_deployment;
    platform::StandardFolders m_folders;
    std::unique_ptr<platform::KeyValueStore> m_keyValues;
    std::unique_ptr<platform::CredentialProtector> m_protector;
    // Let go after every database has closed.
    storage::WorkspaceLock m_workspaceLock;
    storage::WorkspacePaths m_paths;
    storage::PreferencesStore m_preferences;
    storage::IndexDatabase m_index;
    storage::VectorStore m_vectors;
    storage::ErrorLog m_errorLog;
    storage::NotificationManager m_notifications;
    platform::HttpClient m_http;
    // Set only when the options bring no resolver. It must stay above m_resolver, whose
    // initializer reads it. A resolver from the options is not owned and has to outlive the
    // services.
    std::unique_ptr<platform::NameResolver> m_ownResolver;
    platform::NameResolver *m_resolver;
    platform::FirebaseCore m_firebase;
    ui::AppStartChecks m_startChecks;

    ai::TextService m_texts;
    ai::SimilarityService m_similarity;
    ai::VectorStoreOps m_vectorOps;
    ai::CollectionVectorIndexer m_indexer;
    ai::AiEngineHooksImpl m_aiHooks;
    ai::AIService m_ai;
    ai::PromptsProvider m_prompts;
    ai::TableCells m_tableCells;
    ai::ColumnStore m_columns;
    ai::AIServiceRunBackend m_runBackend;
    ai::AiColumnRunner m_columnRunner;
    zotero::ZoteroApiClient m_zoteroApi;
    ui::DesktopUrlOpener m_urlOpener;
    // Set by attachWindow() and null again once the window is destroyed, so the code prompt asks
    // for its parent each time instead of keeping a pointer.
    QPointer<ui::RootWindow> m_window;
    ui::OAuthCodePrompt m_codePrompt;
    zotero::ZoteroSignIn m_signIn;
    ui::SidebarState m_sidebar;
    ui::WriterWindowToggle m_writerToggle;

    // These four are empty after construction; start() fills them, because they need the stored
    // preferences or each other.
    std::unique_ptr<ui::ThemeState> m_theme;
    std::unique_ptr<zotero::ZoteroLibraryState> m_library;
    std::unique_ptr<ai::WritingCompletion> m_writingCompletion;
    std::unique_ptr<ui::AppContext> m_context;
    bool m_libraryStarted = false;
};

// The deployment and folders are moved out of options first, and the later initializers read them
// from the members. Members not listed, such as the HTTP client and the workspace lock, are
// default-constructed in their declared place; the lock is taken only in start().
AppServices::Services::Services(AppServices &owner, AppServicesOptions options)
    : m_deployment(std::move(options.deployment)), m_folders(std::move(options.folders)),
      m_keyValues(makeKeyValues(options.keyValuesFile)), m_protector(makeProtector(m_folders)),
      m_paths(*m_keyValues, m_folders), m_preferences(m_paths, *m_protector, platform::defaultSleeper()),
      m_index(m_paths, platform::defaultSleeper()),
      m_vectors(m_paths, platform::defaultSleeper(), platform::defaultClock()),
      m_errorLog(m_folders.documents, platform::defaultClock()), m_notifications(m_errorLog),
      m_ownResolver(options.resolver ? nullptr : std::make_unique<platform::QtNameResolver>()),
      m_resolver(options.resolver ? options.resolver : m_ownResolver.get()),
      m_startChecks(*m_resolver, m_deployment.onlineProbeHost, m_paths, m_preferences),
      m_similarity(m_http, m_deployment, m_preferences, m_notifications),
      m_vectorOps(m_vectors, m_index, m_notifications), m_indexer(m_vectorOps, m_texts, m_similarity),
      m_aiHooks(m_indexer, m_vectorOps),
      m_ai(m_http, m_deployment, m_preferences, *m_keyValues, m_notifications, m_similarity),
      m_prompts(m_preferences, m_errorLog), m_columns(m_index, platform::defaultClock(), platform::defaultSleeper()),
      m_runBackend(m_ai),
      m_columnRunner(m_runBackend, m_columns, m_tableCells, m_notifications, platform::defaultSleeper()),
      m_zoteroApi(m_http, m_deployment, platform::defaultSleeper(), m_preferences, m_notifications),
      m_codePrompt([this]() -> QWidget * { return m_window.data(); }),
      m_signIn(m_http, m_zoteroApi.gate(), m_deployment, m_preferences, m_notifications, platform::defaultSleeper(),
               platform::defaultClock(), m_urlOpener, m_codePrompt, [&owner](QString apiKey, QString userId) {
                   // owner.m_services is still being initialized while this constructor runs, so
                   // the callback may only be stored here. It may run once the AppServices
                   // constructor has finished.
                   return owner.receiveCredentials(std::move(apiKey), std::move(userId));
               })
{
    // The links below are set after construction because m_aiHooks is made before m_columns and
    // m_columnRunner and could not be given them in its constructor.
    m_ai.setItemSources(m_index, m_vectorOps);
    // Selecting another collection cancels the running AI-column batches.
    m_aiHooks.setAiColumnRunner(&m_columnRunner);
    // Selecting a collection loads its columns into the one store.
    m_aiHooks.setColumnStore(&m_columns);
}

AppServices::AppServices(AppServicesOptions options) : m_services(std::make_unique<Services>(*this, std::move(options)))
{
}

// Runs in stages: stop new work, cut off the network, wait for the library, flush the columns,
// then wait for the rest. Each stage that can throw is caught and logged so the next still runs.
// The services must stay alive until it ends, as s is used after every suspension. It also works
// after a failed start, when there may be no library.
QCoro::Task<> AppServices::shutDown()
{
    Services &s = *m_services;
    // No new work, nothing more shown: what fails from here on is the work
    // the shutdown cuts short, not a failure for the user or the error log.
    if (s.m_library)
        s.m_library->stop();
    s.m_columnRunner.cancelAiBatches();
    // Closed before the HTTP client, since closing that one makes the waiting requests fail and
    // their failures should not be shown.
    s.m_notifications.close();
    // Whatever waits on the network now ends with its request's failure.
    s.m_http.close();

    if (s.m_library) {
        try {
            auto cancelling = s.m_aiHooks.cancelVectorProcessing(*s.m_library);
            co_await std::move(cancelling);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error in shutdown: "), std::current_exception());
        }
        // Waits only for tasks spawned with the library as owner. A false result means the grace
        // period ran out; the shutdown then logs the count and goes on, so the two waits together
        // take at most about twice kShutdownGrace.
        auto ending = platform::whenSpawnedTasksEnd(s.m_library.get(), kShutdownGrace);
        const bool ended = co_await std::move(ending);
        if (!ended)
            platform::debugLog(QStringLiteral("Shutdown: library work still running: %1")
                                   .arg(platform::spawnedTasksRunning(s.m_library.get())));
    }

    // The column store works on m_index, so the flush has to come before the destructor takes the
    // services down.
    try {
        auto flushing = s.m_columns.flushAll();
        co_await std::move(flushing);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in shutdown: "), std::current_exception());
    }

    // The rest: screens' tasks that outlived their widgets, error-log
    // writes, database opens in flight.
    auto settling = platform::whenSpawnedTasksEnd(nullptr, kShutdownGrace);
    // With no owner given the wait covers every spawned task. shutDown() must therefore not be
    // spawned itself: it would wait for its own end until the grace period ran out.
    const bool settled = co_await std::move(settling);
    if (!settled)
        platform::debugLog(QStringLiteral("Shutdown: tasks still running: %1").arg(platform::spawnedTasksRunning()));
}

// Usable only once start() has succeeded: m_context is the last thing it makes, and this
// dereferences it unchecked.
ui::AppContext &AppServices::context()
{
    return *m_services->m_context;
}
// Null until initializeTheme() has run inside start(), so not for use before that.
ui::ThemeState &AppServices::theme()
{
    return *m_services->m_theme;
}
// Made late in start(); after a start that failed earlier there is no library to return.
zotero::ZoteroLibraryState &AppServices::library()
{
    return *m_services->m_library;
}
platform::DeploymentSettings &AppServices::deployment()
{
    return m_services->m_deployment;
}
platform::KeyValueStore &AppServices::keyValues()
{
    return *m_services->m_keyValues;
}
storage::WorkspacePaths &AppServices::paths()
{
    return m_services->m_paths;
}
storage::PreferencesStore &AppServices::preferences()
{
    return m_services->m_preferences;
}
storage::IndexDatabase &AppServices::index()
{
    return m_services->m_index;
}
storage::VectorStore &AppServices::vectors()
{
    return m_services->m_vectors;
}
// Made by the constructor, unlike the theme, library and context, so it also serves after a failed
// start: reportStartFailure() writes through it then.
storage::ErrorLog &AppServices::errorLog()
{
    return m_services->m_errorLog;
}
storage::NotificationManager &AppServices::notifications()
{
    return m_services->m_notifications;
}
platform::FirebaseCore &AppServices::firebase()
{
    return m_services->m_firebase;
}
ui::StartChecks &AppServices::startChecks()
{
    return m_services->m_startChecks;
}

// Does not wait for running work; that is the task of shutDown(), which runApplication() lets
// finish first.
AppServices::~AppServices()
{
    Services &s = *m_services;
    // The states that reach the services go first; the databases close as
    // their services are destroyed.
    s.m_context.reset();
    s.m_library.reset();
    // Cleared before the theme is destroyed, so the global pointer never dangles. The comparison
    // leaves alone a theme state that something else has set since.
    if (ui::currentThemeState() == s.m_theme.get())
        ui::setCurrentThemeState(nullptr);
    s.m_theme.reset();
}

// Ends with a theme even when the stored mode cannot be read: the failure is logged and mode 0 is
// used. Without a preferences database nothing is read and the mode is 0 as well.
QCoro::Task<> AppServices::initializeTheme(bool preferencesDbExists)
{
    Services &s = *m_services;
    try {
        int modeIndex = 0;
        if (preferencesDbExists) {
            co_await s.m_preferences.init();
            const auto stored = co_await s.m_preferences.getThemeModeIndex();
            // No stored mode counts as 0. A stored 7 becomes -1 below, create() throws, and the
            // fallback after the catch takes mode 0. A plain cast of 4294967297 to a 32-bit int
            // would have given 1, a valid mode.
            const qint64 index = stored.value_or(0);
            // ThemeState::create raises the range failure for 0..2 only; a
            // stored number beyond int must not wrap into that range.
            modeIndex = index >= 0 && index <= 2 ? static_cast<int>(index) : -1;
        }
        s.m_theme = ui::ThemeState::create(*s.m_keyValues, modeIndex);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error initializing theme: "), std::current_exception());
        s.m_theme.reset();
    }
    if (!s.m_theme)
        s.m_theme = ui::ThemeState::create(*s.m_keyValues, 0);
    // From here on code outside this class can reach the theme through the global pointer, which
    // is why the destructor has to clear it.
    ui::setCurrentThemeState(s.m_theme.get());
    co_await ui::setAppThemeMode(s.m_theme->themeMode());
}

// Takes the workspace lock, reads the preferences while the online check runs, opens the vectors
// database, and only then builds the library and the context. A failure leaves as an exception for
// startApplication() to report; whatever was not built yet stays null, which shutDown() and the
// destructor allow for.
QCoro::Task<ui::StartFacts> AppServices::start()
{
    Services &s = *m_services;
    // Before anything opens a database: another copy of the program on the
    // same folder ends the start here.
    s.m_workspaceLock.acquire(s.m_paths.databaseFolder());
    // Not awaited: the start goes on meanwhile, and a failure here is only logged.
    platform::spawn(storage::ensureSqliteInitialized(), nullptr, QStringLiteral("Error in SQLite set-up: "));

    ui::StartFacts facts;
    // The name lookup may wait on the network: the local reads go on
    // meanwhile. Its failure still comes before theirs.
    auto checkingOnline = s.m_startChecks.checkInternetConnection();
    // Asked once, and the answer decides both the theme read and the checks below. Without the
    // database the login, embedding and wizard facts keep their defaults.
    facts.preferencesDbExists = storage::preferencesDatabaseExists(s.m_paths);
    // Holds a read failure until the online check has been awaited. The await cannot stand in the
    // catch block, as co_await is not allowed in a handler.
    std::exception_ptr readFailure;
    try {
        // Named: g++ 12 mishandles temporaries inside co_await expressions.
        auto theming = initializeTheme(facts.preferencesDbExists);
        co_await std::move(theming);
        if (facts.preferencesDbExists) {
            auto loggedIn = storage::isLoggedIn(s.m_preferences);
            facts.isLoggedIn = co_await std::move(loggedIn);
            auto configured = storage::isEmbeddingConfigured(s.m_preferences);
            facts.isEmbeddingConfigured = co_await std::move(configured);
            // The wizard question is put only when login and embedding are both set up; otherwise
            // wizardUnfinished keeps its default.
            if (facts.isLoggedIn && facts.isEmbeddingConfigured) {
                auto unfinished = storage::isWizardUnfinished(s.m_preferences);
                facts.wizardUnfinished = co_await std::move(unfinished);
            }
        }
    } catch (...) {
        readFailure = std::current_exception();
    }
    // Awaited even when a read has failed. If the check throws as well, its exception leaves here
    // and the stored one is dropped.
    facts.isOnline = co_await std::move(checkingOnline);
    if (readFailure)
        std::rethrow_exception(readFailure);

    // Awaited before the library and the writing completion are made, since both reach the
    // vectors, through m_aiHooks and m_vectorOps.
    co_await storage::openVectorsDatabaseAtStartup(s.m_vectors);

    s.m_firebase.initializeApp(platform::FirebaseOptions::fromSettings(s.m_deployment));

    // Only built here. It starts in startLibraryOnce(), after the window has chosen a screen.
    s.m_library = std::make_unique<zotero::ZoteroLibraryState>(
        s.m_zoteroApi, s.m_index, s.m_preferences, s.m_notifications, s.m_aiHooks, platform::defaultSleeper());
    s.m_writingCompletion =
        std::make_unique<ai::WritingCompletion>(s.m_ai, s.m_vectorOps, *s.m_library, platform::defaultClock());
    s.m_ai.startInitialize();
    // Comes last because it dereferences the theme, the library and the writing completion, which
    // must all exist by now.
    s.m_context = std::make_unique<ui::AppContext>(ui::AppContext{
        .deployment = s.m_deployment,
        .keyValues = *s.m_keyValues,
        .http = s.m_http,
        .paths = s.m_paths,
        .workspaceLock = s.m_workspaceLock,
        .preferences = s.m_preferences,
        .index = s.m_index,
        .vectors = s.m_vectors,
        .errorLog = s.m_errorLog,
        .notifications = s.m_notifications,
        .library = *s.m_library,
        .signIn = s.m_signIn,
        .ai = s.m_ai,
        .prompts = s.m_prompts,
        .theme = *s.m_theme,
        .startChecks = s.m_startChecks,
        .columns = s.m_columns,
        .tableCells = s.m_tableCells,
        .columnRunner = s.m_columnRunner,
        .runBackend = s.m_runBackend,
        .writingCompletion = *s.m_writingCompletion,
        .sidebar = s.m_sidebar,
        .writerToggle = s.m_writerToggle,
        .urlOpener = s.m_urlOpener,
    });
    co_return facts;
}

// Call it after start() has succeeded and before the window is started, as startApplication()
// does. The library starts with the first chosen screen that is not the database upgrade, so it
// stays idle while that one is shown.
void AppServices::attachWindow(ui::RootWindow &window)
{
    Services &s = *m_services;
    s.m_window = &window;
    // The window is also the context object, so the connection ends with it. The captured this
    // stays valid because runApplication() destroys the window before the services.
    QObject::connect(&window, &ui::RootWindow::screenChosen, &window, [this](ui::FirstScreen screen) {
        if (screen != ui::FirstScreen::DatabaseUpgrade)
            startLibraryOnce();
    });
    // Covers a screen chosen before the connection was made. If the signal comes too, the guard in
    // startLibraryOnce() prevents a second start.
    if (window.chosenScreen() && *window.chosenScreen() != ui::FirstScreen::DatabaseUpgrade)
        startLibraryOnce();
}

void AppServices::startLibraryOnce()
{
    Services &s = *m_services;
    // Without a library the flag stays false, so a later call can still start it.
    if (s.m_libraryStarted || !s.m_library)
        return;
    // Set before start(), so a call that comes back here while the library is starting does
    // nothing.
    s.m_libraryStarted = true;
    s.m_library->start();
}

// Called by m_signIn with the new credentials. They are taken by value so that they live in the
// coroutine frame until storing has ended. Without a library they are dropped and nothing is
// stored.
QCoro::Task<> AppServices::receiveCredentials(QString apiKey, QString userId)
{
    Services &s = *m_services;
    if (!s.m_library)
        co_return;
    auto storing = s.m_library->setCredentials(apiKey, userId);
    co_await std::move(storing);
}

} // namespace folvia::startup
