// SPDX-License-Identifier: MIT
#pragma once

#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <QString>

#include <optional>

namespace folvia::storage {

// Keys of the platform key-value store (readable before any database exists).
inline constexpr auto kDatabaseDirectoryKey = "database_directory";
inline constexpr auto kAiBatchSizeKey = "ai_batch_size";
inline constexpr auto kDatabaseUpgradeCompletedKey = "database_upgrade_completed";
inline constexpr auto kAppThemeModeKey = "app_theme_mode";

// Where the databases live: the workspace folder named by database_directory,
// else the application-support folder. Read anew on every call, since the
// settings may change the folder while the program runs.
class WorkspacePaths {
public:
    WorkspacePaths(platform::KeyValueStore &keyValues, platform::StandardFolders folders)
        : m_keyValues(&keyValues), m_folders(std::move(folders))
    {
    }

    // database_directory when it is set and not empty.
    std::optional<QString> databaseDirectory() const;
    QString appDataFolder() const { return m_folders.appData; }
    // The workspace folder, or the application-support folder.
    QString databaseFolder() const;

    platform::KeyValueStore &keyValues() const { return *m_keyValues; }
    const platform::StandardFolders &folders() const { return m_folders; }

private:
    platform::KeyValueStore *m_keyValues;
    platform::StandardFolders m_folders;
};

} // namespace folvia::storage
