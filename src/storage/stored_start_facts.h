// SPDX-License-Identifier: MIT
#pragma once

#include <storage/preferences_store.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <qcoro/qcorotask.h>

namespace folvia::storage {

// The storage facts the start works out before the first screen, and that
// the no-internet retry works out again the same way.

// False when database_directory is unset; otherwise whether the workspace
// folder holds the preferences database. Writes "Database exists: " + the answer.
bool preferencesDatabaseExists(const WorkspacePaths &paths);

// The preferences api and userId are both stored and not empty.
QCoro::Task<bool> isLoggedIn(PreferencesStore &preferences);

// The preferences embedding-provider, -model and -api-key are all stored and
// the key is not empty (provider and model may be empty texts).
QCoro::Task<bool> isEmbeddingConfigured(PreferencesStore &preferences);

// Whether the first-run wizard still has its model and prompt steps to show:
// "Get Started" has never been pressed (wizard_finished is not true), and
// the workspace does not hold, as one set up by an earlier version does,
// both a chosen chat model and saved prompts.
QCoro::Task<bool> isWizardUnfinished(PreferencesStore &preferences);
// Records that "Get Started" was pressed.
QCoro::Task<> markWizardFinished(PreferencesStore &preferences);

// Opens the vectors database when its file is already in the workspace.
QCoro::Task<> openVectorsDatabaseAtStartup(VectorStore &vectors);

} // namespace folvia::storage
