// SPDX-License-Identifier: MIT
#include "app_services.h"

#include <ui/frame/root_window.h>

#include <storage/preference_keys.h>
#include <storage/sqlite_setup.h>
#include <storage/start_facts.h>

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace folvia::startup {

namespace {

std::unique_ptr<platform::KeyValueStore> makeKeyValues(const std::optional<QString> &file)
{
    if (file)
        return std::make_unique<platform::SettingsKeyValueStore>(*file);
    return std::make_unique<platform::SettingsKeyValueStore>();
}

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
                    platform::spawn(writeOneErrorLogEntry(documents, message), nullptr,
                                    QStringLiteral("Error writing the error log: "));
                },
                Qt::QueuedConnection);
        });
}

} // namespace

AppServicesOptions AppServicesOptions::fromSystem()
{
    AppServicesOptions options;
    options.folders = platform::StandardFolders::fromSystem();
    options.deployment = platform::DeploymentSettings::load();
    return options;
}

AppServices::AppServices(AppServicesOptions options)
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
      m_signIn(m_http, m_deployment, m_preferences, m_notifications, platform::defaultSleeper(),
               platform::defaultClock(), m_urlOpener, m_codePrompt, [this](QString apiKey, QString userId) {
                   return receiveCredentials(std::move(apiKey), std::move(userId));
               })
{
    m_ai.setItemSources(m_index, m_vectorOps);
    // Selecting another collection cancels the running AI-column batches.
    m_aiHooks.setAiColumnRunner(&m_columnRunner);
    // Selecting a collection loads its columns into the one store.
    m_aiHooks.setColumnStore(&m_columns);
}

QCoro::Task<> AppServices::shutDown()
{
    // No new work, nothing more shown: what fails from here on is the work
    // the shutdown cuts short, not a failure for the user or the error log.
    if (m_library)
        m_library->stop();
    m_columnRunner.cancelAiBatches();
    m_notifications.close();
    // Whatever waits on the network now ends with its request's failure.
    m_http.close();

    if (m_library) {
        try {
            auto cancelling = m_aiHooks.cancelVectorProcessing(*m_library);
            co_await std::move(cancelling);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error in shutdown: "), std::current_exception());
        }
        auto ending = platform::whenSpawnedTasksEnd(m_library.get(), kShutdownGrace);
        const bool ended = co_await std::move(ending);
        if (!ended)
            platform::debugLog(QStringLiteral("Shutdown: library work still running: %1")
                                   .arg(platform::spawnedTasksRunning(m_library.get())));
    }

    try {
        auto flushing = m_columns.flushAll();
        co_await std::move(flushing);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in shutdown: "), std::current_exception());
    }

    // The rest: screens' tasks that outlived their widgets, error-log
    // writes, database opens in flight.
    auto settling = platform::whenSpawnedTasksEnd(nullptr, kShutdownGrace);
    const bool settled = co_await std::move(settling);
    if (!settled)
        platform::debugLog(QStringLiteral("Shutdown: tasks still running: %1").arg(platform::spawnedTasksRunning()));
}

AppServices::~AppServices()
{
    // The states that reach the services go first; the databases close as
    // their services are destroyed.
    m_context.reset();
    m_library.reset();
    if (ui::currentThemeState() == m_theme.get())
        ui::setCurrentThemeState(nullptr);
    m_theme.reset();
}

QCoro::Task<> AppServices::initializeTheme(bool preferencesDbExists)
{
    try {
        int modeIndex = 0;
        if (preferencesDbExists) {
            co_await m_preferences.init();
            const auto stored = co_await m_preferences.getThemeModeIndex();
            const qint64 index = stored.value_or(0);
            // ThemeState::create raises the range failure for 0..2 only; a
            // stored number beyond int must not wrap into that range.
            modeIndex = index >= 0 && index <= 2 ? static_cast<int>(index) : -1;
        }
        m_theme = ui::ThemeState::create(*m_keyValues, modeIndex);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error initializing theme: "), std::current_exception());
        m_theme.reset();
    }
    if (!m_theme)
        m_theme = ui::ThemeState::create(*m_keyValues, 0);
    ui::setCurrentThemeState(m_theme.get());
    co_await ui::setAppThemeMode(m_theme->themeMode());
}

QCoro::Task<ui::StartFacts> AppServices::start()
{
    platform::spawn(storage::ensureSqliteInitialized(), nullptr, QStringLiteral("Error in SQLite set-up: "));

    ui::StartFacts facts;
    facts.isOnline = co_await m_startChecks.checkInternetConnection();
    facts.preferencesDbExists = storage::preferencesDatabaseExists(m_paths);

    co_await initializeTheme(facts.preferencesDbExists);

    if (facts.preferencesDbExists) {
        facts.isLoggedIn = co_await storage::isLoggedIn(m_preferences);
        facts.isEmbeddingConfigured = co_await storage::isEmbeddingConfigured(m_preferences);
    }

    co_await storage::openVectorsDatabaseAtStartup(m_vectors);

    m_firebase.initializeApp(platform::FirebaseOptions::fromSettings(m_deployment));

    m_library = std::make_unique<zotero::ZoteroLibraryState>(m_zoteroApi, m_index, m_preferences, m_notifications,
                                                             m_aiHooks, platform::defaultSleeper());
    m_writingCompletion =
        std::make_unique<ai::WritingCompletion>(m_ai, m_vectorOps, *m_library, platform::defaultClock());
    m_ai.startInitialize();
    m_context = std::make_unique<ui::AppContext>(ui::AppContext{
        .deployment = m_deployment,
        .keyValues = *m_keyValues,
        .http = m_http,
        .paths = m_paths,
        .preferences = m_preferences,
        .index = m_index,
        .vectors = m_vectors,
        .errorLog = m_errorLog,
        .notifications = m_notifications,
        .library = *m_library,
        .signIn = m_signIn,
        .ai = m_ai,
        .prompts = m_prompts,
        .theme = *m_theme,
        .startChecks = m_startChecks,
        .columns = m_columns,
        .tableCells = m_tableCells,
        .columnRunner = m_columnRunner,
        .runBackend = m_runBackend,
        .writingCompletion = *m_writingCompletion,
    });
    co_return facts;
}

void AppServices::attachWindow(ui::RootWindow &window)
{
    m_window = &window;
    QObject::connect(&window, &ui::RootWindow::screenChosen, &window, [this](ui::FirstScreen screen) {
        if (screen != ui::FirstScreen::DatabaseUpgrade)
            startLibraryOnce();
    });
    if (window.chosenScreen() && *window.chosenScreen() != ui::FirstScreen::DatabaseUpgrade)
        startLibraryOnce();
}

void AppServices::startLibraryOnce()
{
    if (m_libraryStarted || !m_library)
        return;
    m_libraryStarted = true;
    m_library->start();
}

QCoro::Task<> AppServices::receiveCredentials(QString apiKey, QString userId)
{
    if (!m_library)
        co_return;
    auto storing = m_library->setCredentials(apiKey, userId);
    co_await std::move(storing);
}

} // namespace folvia::startup
