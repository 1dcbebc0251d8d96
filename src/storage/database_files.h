// SPDX-License-Identifier: MIT
#pragma once

namespace folvia::storage {

// The names of the workspace's database files, all in one place.

// The preferences database (no extension, as it has always been named).
inline constexpr auto kPreferencesFileName = "folvia_preferences";
// The index and columns databases' names without kDatabaseFileExtension;
// older versions used the index's base name for the file itself.
inline constexpr auto kIndexDatabaseBaseName = "folvia_index";
inline constexpr auto kColumnsDatabaseBaseName = "folvia_columns";
inline constexpr auto kDatabaseFileExtension = ".db";
inline constexpr auto kVectorsDatabaseFileName = "folvia_vectors.db";
// Held by the program that has the workspace open (WorkspaceLock).
inline constexpr auto kWorkspaceLockFileName = "folvia.lock";

} // namespace folvia::storage
