// SPDX-License-Identifier: MIT
#pragma once

// The temporary workspace most service tests start from. Header-only: a
// program that includes it links the storage library.

#include <support/service_doubles.h>
#include <support/test_support.h>

#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

namespace folvia::test {

// A fresh folder removed at the end of the test, the per-user folders under
// it, the key-value store as settings.ini in it and the workspace paths over
// both. The databases go to the application-data folder until
// database_directory is set.
struct TempWorkspace {
    TempFolder root;
    platform::StandardFolders folders = platform::StandardFolders::under(root.path());
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    storage::WorkspacePaths paths{keyValues, folders};
};

// The same with a preferences store over it that protects credentials with
// a readable mark and records its waits instead of waiting.
struct PreferencesWorkspace : TempWorkspace {
    PlainProtector protector;
    RecordingSleeper sleeper;
    storage::PreferencesStore preferences{paths, protector, sleeper};
};

} // namespace folvia::test
