// SPDX-License-Identifier: MIT
#pragma once

#include <storage/preferences_store.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace folvia::ai {

// The chat models and providers the user has set up, as the screens read
// them from the preferences. The screens store these keys themselves. Store
// failures reach the caller.

// The names that are not empty, in order. A stored empty list reads back as
// one empty name; every list of models handed to a screen goes through this.
QStringList withoutEmptyNames(const QStringList &models);

// The stored key of a chat provider (its name in lower case followed by
// "_api_key"); none when nothing is stored. For "Local" it is the local
// server's address.
QCoro::Task<std::optional<QString>> getProviderApiKey(storage::PreferencesStore &preferences, QString provider);

// selected_models without repeats, first appearances in stored order. A
// stored empty list gives one empty name.
QCoro::Task<QStringList> getSelectedModels(storage::PreferencesStore &preferences);

// getSelectedModels, stored back as selected_models when it dropped a
// repeat; no model is dropped, only repeats.
QCoro::Task<QStringList> pruneSelectedModels(storage::PreferencesStore &preferences);

// Whether each catalogue provider has a usable key, in catalogue order.
struct ProviderConfiguration {
    QString provider;
    bool configured = false;
};

// What the settings' models panel shows.
struct ModelSelection {
    QStringList selectedModels;
    QStringList localModels;
    std::vector<ProviderConfiguration> providers;

    bool isConfigured(const QString &provider) const;
};

// Reads the enabled models, then local_models, then every provider's key in
// catalogue order. A provider is configured when its key is stored, not
// empty and passes isValidApiKeyFormat. Empty model names are dropped.
QCoro::Task<ModelSelection> loadModelSelection(storage::PreferencesStore &preferences);

// What the settings' embeddings panel starts from.
struct EmbeddingSettings {
    std::optional<QString> provider;
    std::optional<QString> model;
    // When the stored provider is exactly "OpenAI", "Google" or "Voyage": that
    // provider's own key (openai_api_key, google_api_key, voyage_api_key), the
    // empty text when none is stored. The panel puts it into its key field
    // and takes the provider as its choice. None for any other provider.
    std::optional<QString> providerKey;
};

// Reads embedding-provider, then embedding-model, then the provider's key.
QCoro::Task<EmbeddingSettings> loadEmbeddingSettings(storage::PreferencesStore &preferences);

struct EmbeddingSelection {
    QString provider;
    QString model;
};

// The stored embedding provider and model when both are stored; otherwise
// none, and the first-run step keeps its defaults.
QCoro::Task<std::optional<EmbeddingSelection>> loadEmbeddingSelection(storage::PreferencesStore &preferences);

// The floating cell editor's last model choice and the models it may offer.
struct EditorModelChoice {
    std::optional<QString> model;
    std::optional<QString> provider;
    // The enabled models in stored order, without repeats or empty names.
    QStringList enabledModels;
};

// Awaits startService (the AI service's initialize), then reads
// selected_model, selected_provider and the enabled models.
QCoro::Task<EditorModelChoice> loadEditorModelChoice(storage::PreferencesStore &preferences,
                                                     std::function<QCoro::Task<>()> startService);

} // namespace folvia::ai
