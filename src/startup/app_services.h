// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/desktop_url_opener.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/frame/start_checks.h>
#include <ui/frame/start_facts.h>
#include <ui/state/app_context.h>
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
#include <ai/writing_completion.h>
#include <ai/vector_store_ops.h>

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_library_state.h>
#include <zotero/zotero_sign_in.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/deployment_settings.h>
#include <platform/firebase_core.h>
#include <platform/http_client.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>
#include <platform/standard_folders.h>

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace folvia::ui {
class RootWindow;
}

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
// start steps; the interface context exists once it has succeeded.
class AppServices {
public:
    explicit AppServices(AppServicesOptions options);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The start up to the first screen: the SQLite set-up (not awaited), the
    // online check, the preferences database check, the theme (any failure
    // there is logged as "Error initializing theme: " and gives mode system),
    // the login and embeddings facts, the vectors database, the backend
    // core, and the application-wide states. Failures of the other steps are
    // raised.
    QCoro::Task<ui::StartFacts> start();

    // Valid once start() has succeeded.
    ui::AppContext &context() { return *m_context; }
    ui::ThemeState &theme() { return *m_theme; }
    zotero::ZoteroLibraryState &library() { return *m_library; }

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

    platform::DeploymentSettings &deployment() { return m_deployment; }
    platform::KeyValueStore &keyValues() { return *m_keyValues; }
    storage::WorkspacePaths &paths() { return m_paths; }
    storage::PreferencesStore &preferences() { return m_preferences; }
    storage::IndexDatabase &index() { return m_index; }
    storage::VectorStore &vectors() { return m_vectors; }
    storage::ErrorLog &errorLog() { return m_errorLog; }
    storage::NotificationManager &notifications() { return m_notifications; }
    platform::FirebaseCore &firebase() { return m_firebase; }
    ui::StartChecks &startChecks() { return m_startChecks; }

private:
    QCoro::Task<> initializeTheme(bool preferencesDbExists);
    QCoro::Task<> receiveCredentials(QString apiKey, QString userId);
    void startLibraryOnce();

    platform::DeploymentSettings m_deployment;
    platform::StandardFolders m_folders;
    std::unique_ptr<platform::KeyValueStore> m_keyValues;
    std::unique_ptr<platform::CredentialProtector> m_protector;
    storage::WorkspacePaths m_paths;
    storage::PreferencesStore m_preferences;
    storage::IndexDatabase m_index;
    storage::VectorStore m_vectors;
    storage::ErrorLog m_errorLog;
    storage::NotificationManager m_notifications;
    platform::HttpClient m_http;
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
    QPointer<ui::RootWindow> m_window;
    ui::OAuthCodePrompt m_codePrompt;
    zotero::ZoteroSignIn m_signIn;

    std::unique_ptr<ui::ThemeState> m_theme;
    std::unique_ptr<zotero::ZoteroLibraryState> m_library;
    std::unique_ptr<ai::WritingCompletion> m_writingCompletion;
    std::unique_ptr<ui::AppContext> m_context;
    bool m_libraryStarted = false;
};

} // namespace folvia::startup
