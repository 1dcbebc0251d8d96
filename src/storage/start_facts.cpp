// SPDX-License-Identifier: MIT
#include "start_facts.h"

#include <storage/preference_keys.h>

#include <platform/debug_log.h>

#include <QFileInfo>

namespace folvia::storage {

// Answers the yes-or-no questions of program start from stored settings and files, and opens the
// vectors database if its file exists. Preference reads open the store and can create its file, so
// the existence check belongs before them.
bool preferencesDatabaseExists(const WorkspacePaths &paths)
{
    const auto folder = paths.databaseDirectory();
    bool exists = false;
    // Without a configured folder the answer is false, and the store's fallback folder is not
    // looked at.
    if (folder)
        exists = QFileInfo::exists(platform::joinPath(*folder, QString::fromLatin1(kPreferencesFileName)));
    platform::debugLog(QStringLiteral("Database exists: ") +
                       (exists ? QStringLiteral("true") : QStringLiteral("false")));
    return exists;
}

QCoro::Task<bool> isLoggedIn(PreferencesStore &preferences)
{
    const auto api = co_await preferences.getString(prefs::kApi.key());
    const auto userId = co_await preferences.getString(prefs::kUserId.key());
    // An empty text counts as missing for both values.
    co_return api.has_value() && !api->isEmpty() && userId.has_value() && !userId->isEmpty();
}

QCoro::Task<bool> isEmbeddingConfigured(PreferencesStore &preferences)
{
    const auto provider = co_await preferences.getString(prefs::kEmbeddingProvider.key());
    const auto model = co_await preferences.getString(prefs::kEmbeddingModel.key());
    const auto key = co_await preferences.getString(prefs::kEmbeddingApiKey.key());
    // Provider and model need only be present; the key must also be non-empty.
    co_return provider.has_value() && model.has_value() && key.has_value() && !key->isEmpty();
}

QCoro::Task<> openVectorsDatabaseAtStartup(VectorStore &vectors)
{
    if (vectors.vectorsDatabaseExists())
        co_await vectors.getDatabase();
}

} // namespace folvia::storage
