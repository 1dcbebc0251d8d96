// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/first_screen.h>

#include <platform/deployment_settings.h>
#include <platform/standard_folders.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace folvia::platform {
class FirebaseCore;
class KeyValueStore;
class NameResolver;
} // namespace folvia::platform

namespace folvia::storage {
class ErrorLog;
class IndexDatabase;
class NotificationManager;
class PreferencesStore;
class VectorStore;
class WorkspacePaths;
} // namespace folvia::storage

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {
struct AppContext;
class RootWindow;
class StartChecks;
class ThemeState;
} // namespace folvia::ui

namespace folvia::startup {

// Where the process-wide services take their folders, settings and name
// lookups from. The program uses the system's; tests point everything at a
// temporary folder and a scripted resolver.
struct AppServicesOptions {
    platform::StandardFolders folders;
    // The key-value store as an INI file; none gives the platform's own store.
    std::optional<QString> keyValuesFile;
    platform::DeploymentSettings deployment;
    // None gives the system resolver.
    platform::NameResolver *resolver = nullptr;

    static AppServicesOptions fromSystem();
};

// Every process-wide service, created in dependency order and destroyed in
// the reverse order (so the databases are closed last). start() runs the
// start steps; the interface context exists once it has succeeded. The
// services themselves are kept in the implementation, so a change to one
// of them rebuilds only this class and what includes that service.
class AppServices {
public:
    explicit AppServices(AppServicesOptions options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The start up to the first screen: the workspace lock (another program
    // holding it raises storage::WorkspaceInUseError), the SQLite set-up
    // (not awaited), the online check, the preferences database check, the
    // theme (any failure there is logged as "Error initializing theme: "
    // and gives mode system), the login and embeddings facts, the vectors
    // database, the backend core, and the application-wide states. Failures
    // of the other steps are raised.
    QCoro::Task<ui::StartFacts> start();

    // Valid once start() has succeeded.
    ui::AppContext &context();
    ui::ThemeState &theme();
    zotero::ZoteroLibraryState &library();

    // Connects the window: the code prompt opens over it, and the library
    // starts loading once the gate has chosen a screen other than the
    // upgrade (which must have the databases to itself).
    void attachWindow(ui::RootWindow &window);

    // How long the shutdown waits for the work it cut short to end before
    // the services are destroyed anyway.
    static constexpr std::chrono::milliseconds kShutdownGrace{10'000};

    // The orderly end, run once the window is gone and before the services
    // are destroyed: no new work starts and nothing more is shown, the
    // requests in flight are aborted, the sync, the indexing and the column
    // runs end, the coalesced column writes land, and every other spawned
    // task ends. Work still running after the grace is logged and left.
    QCoro::Task<> shutDown();

    platform::DeploymentSettings &deployment();
    platform::KeyValueStore &keyValues();
    storage::WorkspacePaths &paths();
    storage::PreferencesStore &preferences();
    storage::IndexDatabase &index();
    storage::VectorStore &vectors();
    storage::ErrorLog &errorLog();
    storage::NotificationManager &notifications();
    platform::FirebaseCore &firebase();
    ui::StartChecks &startChecks();

private:
    struct Services;

    QCoro::Task<> initializeTheme(bool preferencesDbExists);
    QCoro::Task<> receiveCredentials(QString apiKey, QString userId);
    void startLibraryOnce();

    std::unique_ptr<Services> m_services;
};

} // namespace folvia::startup
