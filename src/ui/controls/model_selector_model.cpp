// SPDX-License-Identifier: MIT
#include "model_selector_model.h"

#include <ai/model_selection.h>

#include <platform/debug_log.h>

#include <QPointer>

#include <optional>

namespace folvia::ui {

// Keeps the offered names and a loading flag, filled by an announcement or by a coroutine that
// prunes the stored selection, and emits changed for the owner to reread both.
ModelSelectorModel::ModelSelectorModel(storage::PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_preferences(&preferences)
{
}

void ModelSelectorModel::onSelectedModelsAnnounced(const QStringList &models)
{
    m_models = ai::withoutEmptyNames(models);
    emit changed();
}

QCoro::Task<> ModelSelectorModel::loadSelectedModels()
{
    if (m_loading)
        co_return;
    m_loading = true;
    emit changed();
    // The model may be destroyed while the load is suspended; this pointer then turns null, so it
    // is tested before any member is used again.
    QPointer<ModelSelectorModel> self(this);
    std::optional<QStringList> models;
    try {
        const QStringList pruned = co_await ai::pruneSelectedModels(*m_preferences);
        models = ai::withoutEmptyNames(pruned);
    } catch (...) {
        platform::debugLog(QStringLiteral("Error loading selected models: "), std::current_exception());
    }
    if (!self)
        co_return;
    if (models)
        m_models = std::move(*models);
    // Reached after a failure too; a flag left set would block each later load.
    m_loading = false;
    emit changed();
}

} // namespace folvia::ui
