// SPDX-License-Identifier: MIT
#include "model_selector.h"

#include "dropdown_menu.h"
#include "model_selector_model.h"

#include <ai/ai_service.h>
#include <platform/async.h>

namespace folvia::ui {

// Feeds a drop-down from a separate list model, whose asynchronous load starts on the first show
// and on each opening. Each changed signal from the model copies its names and loading flag into
// the control. The model is a child of the selector, so Qt deletes it along with the selector.
ModelSelector::ModelSelector(ai::AIService &ai, QString selectedModel, std::function<void(const QString &)> onChanged,
                             std::optional<int> menuWidth, QWidget *parent)
    : DropdownSelect(parent), m_ai(&ai), m_model(new ModelSelectorModel(ai.preferences(), this))
{
    setValue(std::move(selectedModel));
    setOnChanged(std::move(onChanged));
    setMenuWidth(menuWidth);
    setOnOpen([this] { reload(); });
    connect(m_model, &ModelSelectorModel::changed, this, &ModelSelector::modelChanged);
}

ModelSelector::~ModelSelector() = default;

void ModelSelector::showEvent(QShowEvent *event)
{
    DropdownSelect::showEvent(event);
    if (m_shownOnce)
        return;
    // Set before the rest, so later shows neither reload nor connect the announcement again, which
    // would run the slot twice for each one.
    m_shownOnce = true;
    reload();
    // Connected with this as the receiver, so the selector stops listening
    // when it is removed.
    connect(m_ai, &ai::AIService::selectedModelsAnnounced, m_model, &ModelSelectorModel::onSelectedModelsAnnounced);
}

void ModelSelector::reload()
{
    if (!isVisible())
        return;
    platform::spawn(m_model->loadSelectedModels(), m_model, QStringLiteral("Error loading selected models: "));
}

void ModelSelector::modelChanged()
{
    setOptions(m_model->models());
    setLoading(m_model->isLoading());
}

} // namespace folvia::ui
