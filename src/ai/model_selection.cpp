// SPDX-License-Identifier: MIT
#include "model_selection.h"

#include <ai/api_key_format.h>
#include <ai/chat_model_catalogue.h>

#include <storage/preference_keys.h>

#include <QSet>

#include <array>

namespace folvia::ai {

namespace prefs = storage::prefs;

namespace {

// Reads the stored model and provider choices and shapes them for the screens. Each loader awaits
// its preference reads one after another and fills a plain result struct; the only write is in
// pruneSelectedModels. Enabled models pass through withoutRepeats and, in the loaders that return
// structs, then through withoutEmptyNames. The functions share no state but the store, and they
// catch nothing, so a failed read ends the whole load.
struct EmbeddingKeySlot {
    const char16_t *provider;
    // A reference, not a copy: the key object it names has to live as long as the table.
    const storage::PreferenceKey &key;
};

// OpenAI's chat key serves its embeddings too.
const std::array<EmbeddingKeySlot, 3> kEmbeddingKeySlots{{
    {u"OpenAI", prefs::kOpenaiApiKey},
    {u"Google", prefs::kGoogleApiKey},
    {u"Voyage", prefs::kVoyageApiKey},
}};

} // namespace

QStringList withoutEmptyNames(const QStringList &models)
{
    QStringList names;
    names.reserve(models.size());
    for (const QString &model : models) {
        if (!model.isEmpty())
            names.push_back(model);
    }
    return names;
}

QCoro::Task<std::optional<QString>> getProviderApiKey(storage::PreferencesStore &preferences, QString provider)
{
    auto reading = preferences.getString(storage::providerApiKeyName(provider));
    co_return co_await std::move(reading);
}

namespace {

// Compares names exactly, so "a", "b", "a" gives "a", "b", while "A" and "a" both stay. An empty
// name counts like any other and is kept once.
QStringList withoutRepeats(const QStringList &stored)
{
    QStringList models;
    QSet<QString> seen;
    for (const QString &model : stored) {
        if (!seen.contains(model)) {
            seen.insert(model);
            models.push_back(model);
        }
    }
    return models;
}

} // namespace

QCoro::Task<QStringList> getSelectedModels(storage::PreferencesStore &preferences)
{
    auto reading = preferences.getStringList(prefs::kSelectedModels.key());
    const QStringList stored = co_await std::move(reading);
    co_return withoutRepeats(stored);
}

QCoro::Task<QStringList> pruneSelectedModels(storage::PreferencesStore &preferences)
{
    auto reading = preferences.getStringList(prefs::kSelectedModels.key());
    const QStringList stored = co_await std::move(reading);
    // withoutRepeats only leaves entries out and never reorders or edits them, so equal sizes
    // below mean equal lists.
    QStringList models = withoutRepeats(stored);
    // Every drop-down runs this when it is shown and when it is opened:
    // storing an unchanged list would be a disk write per click.
    if (models.size() != stored.size()) {
        // The write is awaited before the list is returned, so a failed write reaches the caller
        // in place of the pruned list.
        auto writing = preferences.setStringList(prefs::kSelectedModels.key(), models);
        co_await std::move(writing);
    }
    co_return models;
}

// A provider that is not in the list counts as not configured, which is also the answer for a
// ModelSelection that was never filled.
bool ModelSelection::isConfigured(const QString &provider) const
{
    for (const ProviderConfiguration &entry : providers) {
        if (entry.provider == provider)
            return entry.configured;
    }
    return false;
}

QCoro::Task<ModelSelection> loadModelSelection(storage::PreferencesStore &preferences)
{
    ModelSelection selection;
    // Uses the reading variant rather than pruneSelectedModels, so loading the panel does not
    // write to the store.
    const QStringList selected = co_await getSelectedModels(preferences);
    selection.selectedModels = withoutEmptyNames(selected);
    auto readingLocal = preferences.getStringList(prefs::kLocalModels.key());
    const QStringList local = co_await std::move(readingLocal);
    // Only empty names are removed here; a name stored twice in local_models shows up twice.
    selection.localModels = withoutEmptyNames(local);
    const QStringList providers = ChatModelCatalogue::providers();
    for (const QString &provider : providers) {
        const std::optional<QString> key = co_await getProviderApiKey(preferences, provider);
        // The order matters: the key is dereferenced only after it is known to be present, and the
        // format check is not asked about an empty one.
        const bool configured = key && !key->isEmpty() && isValidApiKeyFormat(provider, *key);
        selection.providers.push_back({provider, configured});
    }
    co_return selection;
}

QCoro::Task<EmbeddingSettings> loadEmbeddingSettings(storage::PreferencesStore &preferences)
{
    EmbeddingSettings settings;
    auto readingProvider = preferences.getString(prefs::kEmbeddingProvider.key());
    settings.provider = co_await std::move(readingProvider);
    auto readingModel = preferences.getString(prefs::kEmbeddingModel.key());
    settings.model = co_await std::move(readingModel);
    // The model has been read by now, so a stored model is still returned when no provider is
    // stored; providerKey then stays none.
    if (!settings.provider)
        co_return settings;
    for (const EmbeddingKeySlot &slot : kEmbeddingKeySlots) {
        // The match is exact, so a stored "openai" finds no slot and leaves providerKey none,
        // unlike the chat key lookup, which uses the lower-cased name.
        if (QStringView(slot.provider) != *settings.provider)
            continue;
        auto readingKey = preferences.getString(slot.key.key());
        const std::optional<QString> key = co_await std::move(readingKey);
        // An empty text rather than none lets the caller tell "known provider without a key" from
        // "provider without a slot".
        settings.providerKey = key.value_or(QString());
        break;
    }
    co_return settings;
}

QCoro::Task<std::optional<EmbeddingSelection>> loadEmbeddingSelection(storage::PreferencesStore &preferences)
{
    auto readingProvider = preferences.getString(prefs::kEmbeddingProvider.key());
    const std::optional<QString> provider = co_await std::move(readingProvider);
    auto readingModel = preferences.getString(prefs::kEmbeddingModel.key());
    const std::optional<QString> model = co_await std::move(readingModel);
    // Only presence counts: a stored but empty provider or model still yields a selection.
    if (!provider || !model)
        co_return std::nullopt;
    co_return EmbeddingSelection{*provider, *model};
}

QCoro::Task<EditorModelChoice> loadEditorModelChoice(storage::PreferencesStore &preferences,
                                                     std::function<QCoro::Task<>()> startService)
{
    // startService is held by value in this coroutine's frame, so what the callable captured stays
    // alive while its task is suspended. If starting fails, the exception leaves here and no
    // preference is read.
    auto starting = startService();
    co_await std::move(starting);
    EditorModelChoice choice;
    auto readingModel = preferences.getString(prefs::kSelectedModel.key());
    choice.model = co_await std::move(readingModel);
    auto readingProvider = preferences.getString(prefs::kSelectedProvider.key());
    choice.provider = co_await std::move(readingProvider);
    const QStringList enabled = co_await getSelectedModels(preferences);
    choice.enabledModels = withoutEmptyNames(enabled);
    co_return choice;
}

} // namespace folvia::ai
