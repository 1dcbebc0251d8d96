// SPDX-License-Identifier: MIT
#include "stored_start_facts.h"

#include <storage/preference_keys.h>
#include <storage/workspace_file_error.h>

#include <platform/debug_log.h>

#include <QFileInfo>

#include <algorithm>

namespace folvia::storage {

// Derives the facts needed at program start from the preferences and reports failures by the file
// they concern. Each public question starts a reading coroutine and gives its task to
// preferenceFact, which awaits it and turns an exception into an error for the preferences file.
// Opening the vectors database converts its own failures in the same way.
bool preferencesDatabaseExists(const WorkspacePaths &paths)
{
    const auto folder = paths.databaseDirectory();
    bool exists = false;
    if (folder)
        exists = QFileInfo::exists(platform::joinPath(*folder, QString::fromLatin1(kPreferencesFileName)));
    platform::debugLog(QStringLiteral("Database exists: ") +
                       (exists ? QStringLiteral("true") : QStringLiteral("false")));
    return exists;
}

namespace {

// Keeps the task in a named variable before awaiting it, as withDatabase does, and spares the
// readers below from repeating that.
QCoro::Task<std::optional<QString>> readString(PreferencesStore &preferences, const PreferenceKey &key)
{
    auto reading = preferences.getString(key.key());
    co_return co_await std::move(reading);
}

QCoro::Task<bool> readLoggedIn(PreferencesStore &preferences)
{
    auto apiReading = readString(preferences, prefs::kApi);
    const auto api = co_await std::move(apiReading);
    auto userIdReading = readString(preferences, prefs::kUserId);
    const auto userId = co_await std::move(userIdReading);
    co_return api.has_value() && !api->isEmpty() && userId.has_value() && !userId->isEmpty();
}

QCoro::Task<bool> readEmbeddingConfigured(PreferencesStore &preferences)
{
    auto providerReading = readString(preferences, prefs::kEmbeddingProvider);
    const auto provider = co_await std::move(providerReading);
    auto modelReading = readString(preferences, prefs::kEmbeddingModel);
    const auto model = co_await std::move(modelReading);
    auto keyReading = readString(preferences, prefs::kEmbeddingApiKey);
    const auto key = co_await std::move(keyReading);
    // Provider and model count even when empty; only the key must hold text.
    co_return provider.has_value() && model.has_value() && key.has_value() && !key->isEmpty();
}

// A stored finished flag settles the question at once. Otherwise the wizard counts as unfinished
// unless both a model and prompts are stored, so a workspace that has them is not asked again.
QCoro::Task<bool> readWizardUnfinished(PreferencesStore &preferences)
{
    auto finishedReading = preferences.getBool(prefs::kWizardFinished.key());
    const std::optional<bool> finished = co_await std::move(finishedReading);
    if (finished.value_or(false))
        co_return false;
    auto modelsReading = preferences.getStringList(prefs::kSelectedModels.key());
    const QStringList models = co_await std::move(modelsReading);
    // Looks at the items and not the size, because a stored "[]" decodes to a list with one empty
    // item.
    const bool hasModel = std::any_of(models.cbegin(), models.cend(), [](const QString &m) { return !m.isEmpty(); });
    if (!hasModel)
        co_return true;
    auto promptsReading = readString(preferences, prefs::kCustomPrompts);
    const std::optional<QString> prompts = co_await std::move(promptsReading);
    const QString text = prompts.value_or(QString()).trimmed();
    // Missing, blank and "[]" all mean no prompts. Trimming makes " [] " match too, but the inside
    // is not parsed, so "[ ]" counts as prompts.
    co_return text.isEmpty() || text == QStringLiteral("[]");
}

// A failure of these reads is a failure of the preferences file, and the
// start names it so.
QCoro::Task<bool> preferenceFact(PreferencesStore &preferences, QCoro::Task<bool> reading)
{
    std::exception_ptr failure;
    try {
        const bool fact = co_await std::move(reading);
        co_return fact;
    } catch (...) {
        failure = std::current_exception();
    }
    // filePath also works when opening failed: it then names the file that init without a folder
    // would open.
    std::rethrow_exception(asWorkspaceFileError(WorkspaceFile::Preferences, preferences.filePath(), failure));
}

} // namespace

QCoro::Task<bool> isLoggedIn(PreferencesStore &preferences)
{
    // QCoro tasks start running when called, so reading may begin before preferenceFact does. An
    // exception stays in the task until it is awaited, and so still reaches the handler there.
    auto reading = preferenceFact(preferences, readLoggedIn(preferences));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> isEmbeddingConfigured(PreferencesStore &preferences)
{
    auto reading = preferenceFact(preferences, readEmbeddingConfigured(preferences));
    co_return co_await std::move(reading);
}

QCoro::Task<bool> isWizardUnfinished(PreferencesStore &preferences)
{
    auto reading = preferenceFact(preferences, readWizardUnfinished(preferences));
    co_return co_await std::move(reading);
}

// After this, isWizardUnfinished gives false without looking at models or prompts. A failed write
// is passed on as it is, not converted.
QCoro::Task<> markWizardFinished(PreferencesStore &preferences)
{
    auto storing = preferences.setBool(prefs::kWizardFinished.key(), true);
    co_await std::move(storing);
}

QCoro::Task<> openVectorsDatabaseAtStartup(VectorStore &vectors)
{
    // A missing file is no failure here, and the database is not opened for it.
    if (!vectors.vectorsDatabaseExists())
        co_return;
    std::exception_ptr failure;
    try {
        // Through the store's retry, so a file another process holds for a
        // moment is waited for before the start gives up.
        auto opening = vectors.withRetryLocked([](platform::sqlite::Connection &) {});
        co_await std::move(opening);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(asWorkspaceFileError(WorkspaceFile::Vectors, vectors.vectorsDatabasePath(), failure));
}

} // namespace folvia::storage
