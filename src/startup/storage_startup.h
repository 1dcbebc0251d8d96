// SPDX-License-Identifier: MIT
#pragma once

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/notification_manager.h>
#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/credential_protector.h>
#include <platform/deployment_settings.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace folvia::startup {

// The process-wide storage services, created once by main in dependency order.
struct StorageServices {
    explicit StorageServices(platform::StandardFolders folders);

    platform::DeploymentSettings deployment;
    platform::StandardFolders folders;
    platform::SettingsKeyValueStore keyValues;
    std::unique_ptr<platform::CredentialProtector> protector;
    storage::WorkspacePaths paths;
    storage::PreferencesStore preferences;
    storage::IndexDatabase index;
    storage::VectorStore vectors;
    storage::ErrorLog errorLog;
    storage::NotificationManager notifications;
};

// What the start-up learns about the workspace before the first screen.
struct StorageStartFacts {
    bool preferencesDbExists = false;
    bool isLoggedIn = false;
    bool isEmbeddingConfigured = false;
    int themeModeIndex = 0; // 0 system, 1 light, 2 dark
};

// False when database_directory is unset; otherwise whether the workspace
// folder holds the preferences database.
bool preferencesDatabaseExists(const storage::WorkspacePaths &paths);

// Preferences embedding-provider, -model and -api-key all present, the key
// not empty.
QCoro::Task<bool> isEmbeddingConfigured(storage::PreferencesStore &preferences);

// Opens the vectors database when its file is already in the workspace.
QCoro::Task<> openVectorsDatabaseAtStartup(storage::VectorStore &vectors);

// The storage steps of the start: SQLite set-up, the preferences database
// check, the stored theme mode, the login and embedding facts, and the
// vectors database. Failures other than those of the theme step propagate.
QCoro::Task<StorageStartFacts> runStorageStartup(StorageServices &services);

} // namespace folvia::startup
