// SPDX-License-Identifier: MIT
#include "storage_startup.h"

#include <storage/preference_keys.h>
#include <storage/sqlite_setup.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QFileInfo>

namespace folvia::startup {

// Builds the storage services and gathers from them the facts the start needs. Members are
// initialised in the header's order, so the protector, paths and errorLog read the folders member
// after the argument has been moved into it; reordering those fields would break that.
// runStorageStartup drives the other functions: it looks for the preferences database, reads
// preferences only when it exists, and opens the vectors database last.
StorageServices::StorageServices(platform::StandardFolders standardFolders)
    : deployment(platform::DeploymentSettings::load()), folders(std::move(standardFolders)),
      protector(platform::makePlatformCredentialProtector(folders.appData)), paths(keyValues, folders),
      preferences(paths, *protector, platform::defaultSleeper()), index(paths, platform::defaultSleeper()),
      vectors(paths, platform::defaultSleeper(), platform::defaultClock()),
      errorLog(folders.documents, platform::defaultClock()), notifications(errorLog)
{
}

bool preferencesDatabaseExists(const storage::WorkspacePaths &paths)
{
    const auto folder = paths.databaseDirectory();
    bool exists = false;
    if (folder)
        exists = QFileInfo::exists(platform::joinPath(*folder, QString::fromLatin1(storage::kPreferencesFileName)));
    platform::debugLog(QStringLiteral("Database exists: ") + (exists ? QStringLiteral("true") : QStringLiteral("false")));
    return exists;
}

QCoro::Task<bool> isEmbeddingConfigured(storage::PreferencesStore &preferences)
{
    const auto provider = co_await preferences.getString(storage::prefs::kEmbeddingProvider.key());
    const auto model = co_await preferences.getString(storage::prefs::kEmbeddingModel.key());
    const auto key = co_await preferences.getString(storage::prefs::kEmbeddingApiKey.key());
    // An empty provider or model still counts as present; only the key must also be non-empty.
    co_return provider.has_value() && model.has_value() && key.has_value() && !key->isEmpty();
}

QCoro::Task<> openVectorsDatabaseAtStartup(storage::VectorStore &vectors)
{
    if (vectors.vectorsDatabaseExists())
        co_await vectors.getDatabase();
}

QCoro::Task<StorageStartFacts> runStorageStartup(StorageServices &services)
{
    // Spawned rather than awaited, so the steps below cannot rely on its outcome.
    platform::spawn(storage::ensureSqliteInitialized(), nullptr, QStringLiteral("Error in SQLite set-up: "));

    StorageStartFacts facts;
    facts.preferencesDbExists = preferencesDatabaseExists(services.paths);

    // Without the database the facts keep their defaults: not logged in, no embeddings, theme mode
    // 0.
    if (facts.preferencesDbExists) {
        // Only the theme step is guarded. If init() throws, the reads after the catch still run,
        // and their own failures propagate.
        try {
            co_await services.preferences.init();
            const auto index = co_await services.preferences.getThemeModeIndex();
            // A missing index counts as 0. A stored 3 throws, is caught just below and ends as 0;
            // checking before the cast keeps the narrowing to int lossless.
            const qint64 mode = index.value_or(0);
            if (mode < 0 || mode > 2)
                throw platform::AppError(QStringLiteral("Theme mode index out of range 0..2: ") +
                                         QString::number(mode));
            facts.themeModeIndex = static_cast<int>(mode);
        } catch (...) {
            platform::debugLog(QStringLiteral("Error initializing theme: "), std::current_exception());
            facts.themeModeIndex = 0;
        }

        const auto api = co_await services.preferences.getString(storage::prefs::kApi.key());
        const auto userId = co_await services.preferences.getString(storage::prefs::kUserId.key());
        facts.isLoggedIn = api && !api->isEmpty() && userId && !userId->isEmpty();
        facts.isEmbeddingConfigured = co_await isEmbeddingConfigured(services.preferences);
    }

    // Runs whether or not the preferences database exists.
    co_await openVectorsDatabaseAtStartup(services.vectors);
    co_return facts;
}

} // namespace folvia::startup
