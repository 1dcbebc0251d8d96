// SPDX-License-Identifier: MIT
#pragma once

#include <startup/app_services.h>

#include <ui/frame/start_checks.h>
#include <ui/state/app_context.h>
#include <ui/theme/theme_state.h>

#include <ai/ai_service.h>
#include <ai/column_store.h>

#include <zotero/zotero_library_state.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/async.h>
#include <platform/credential_protector.h>
#include <platform/firebase_core.h>
#include <platform/key_value_store.h>
#include <platform/name_lookup.h>

#include <support/test_support.h>

#include <QDir>
#include <QHostAddress>

#include <QFile>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace folvia::test {

// Name lookups with scripted outcomes, taken in turn (the last repeats);
// while `hold` is set and not completed, a lookup waits for it.
class ScriptedResolver final : public platform::NameResolver {
public:
    std::vector<platform::NameLookupResult::Failure> outcomes{platform::NameLookupResult::Failure::Socket};
    int lookups = 0;
    std::optional<platform::Completer<>> hold;

    void setOnline(bool online)
    {
        outcomes = {online ? platform::NameLookupResult::Failure::None : platform::NameLookupResult::Failure::Socket};
    }

    QCoro::Task<platform::NameLookupResult> lookup(QString) override
    {
        const auto at = static_cast<std::size_t>(lookups++);
        if (hold) {
            auto waiting = hold->wait();
            co_await std::move(waiting);
        }
        platform::NameLookupResult result;
        result.failure = outcomes.at(std::min(at, outcomes.size() - 1));
        if (result.failure == platform::NameLookupResult::Failure::None)
            result.addresses.append(QHostAddress(QStringLiteral("192.0.2.7")));
        else
            result.errorText = QStringLiteral("Host not found");
        co_return result;
    }
};

// Deployment settings whose every service address is a closed loopback port,
// so nothing a start triggers leaves the machine.
inline platform::DeploymentSettings deadEndSettings()
{
    platform::DeploymentSettings settings;
    const QString dead = QStringLiteral("http://127.0.0.1:9");
    settings.zoteroApiBase = dead;
    settings.zoteroWebBase = dead;
    settings.zoteroOAuthBase = dead + QStringLiteral("/oauth");
    settings.openAiBase = dead;
    settings.anthropicBase = dead;
    settings.geminiBase = dead;
    settings.groqBase = dead;
    settings.voyageBase = dead;
    settings.googleEmbeddingBase = dead;
    settings.onlineProbeHost = QStringLiteral("probe.invalid");
    return settings;
}

// A temporary home for one start: folders, the key-value store as an INI
// file, and an optional workspace folder with seeded preferences.
struct StartupHome {
    TempFolder root;
    ScriptedResolver resolver;

    QString keyValuesFile() const { return root.file(QStringLiteral("settings.ini")); }
    platform::StandardFolders folders() const { return platform::StandardFolders::under(root.path()); }
    QString workspace() const { return root.file(QStringLiteral("workspace")); }

    startup::AppServicesOptions options()
    {
        startup::AppServicesOptions options;
        options.folders = folders();
        QDir().mkpath(options.folders.appData);
        QDir().mkpath(options.folders.documents);
        options.keyValuesFile = keyValuesFile();
        options.deployment = deadEndSettings();
        options.resolver = &resolver;
        return options;
    }

    void setWorkspace()
    {
        QDir().mkpath(workspace());
        platform::SettingsKeyValueStore keyValues(keyValuesFile());
        keyValues.setString(QStringLiteral("database_directory"), workspace());
    }

    // Writes preference rows (key, value, tag) into the workspace's
    // preferences database, the way the program stores them.
    void seedPreferences(const std::vector<std::array<QString, 3>> &rows)
    {
        setWorkspace();
        platform::SettingsKeyValueStore keyValues(keyValuesFile());
        QDir().mkpath(folders().appData);
        auto protector = platform::makePlatformCredentialProtector(folders().appData);
        storage::WorkspacePaths paths(keyValues, folders());
        RecordingSleeper sleeper;
        storage::PreferencesStore preferences(paths, *protector, sleeper);
        auto writing = preferences.withDatabase([rows](storage::PreferencesTransaction &t) {
            for (const auto &row : rows)
                t.putRow(row[0], row[1], row[2]);
        });
        run(std::move(writing));
    }

    // An empty vectors database, so no upgrade is due.
    void makeVectorsDatabase()
    {
        QFile file(QDir(workspace()).filePath(QStringLiteral("folvia_vectors.db")));
        file.open(QIODevice::WriteOnly);
    }
};

// Waits until the work the start and the first screens set going has ended:
// the AI service's own start, the library load and sync, requests in flight
// and the preference reads queued behind them (the worker runs them in
// order). Tests call it before they look for what follows a screen and
// before the services go.
inline void waitForQuietServices(startup::AppServices &services)
{
    ui::AppContext &context = services.context();
    waitUntil([&context] {
        return context.ai.isInitialized() && !context.library.isInitializing() && !context.library.isSyncing() &&
               !context.library.isIndexingLibrary() && !context.library.isLoadingItems() &&
               context.http.inFlight() == 0;
    });
    run(context.library.whenSyncIdle());
    run(context.library.fullTexts().whenIdle());
    run(services.preferences().getString(QStringLiteral("app_theme_mode")));
    processEvents();
}

// Ends the services as the program does when it quits: once what the start
// set going is quiet, the shutdown aborts the requests still in flight (a
// vector run or a key test started late) and waits for their tasks, so none
// is left suspended when the services go.
inline void endServices(std::unique_ptr<startup::AppServices> &services)
{
    if (!services)
        return;
    waitForQuietServices(*services);
    run(services->shutDown());
    services.reset();
}

} // namespace folvia::test
