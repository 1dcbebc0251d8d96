// SPDX-License-Identifier: MIT
#pragma once

#include "dropdown_menu.h"
#include "dropdown_select.h"

#include <QString>

#include <functional>
#include <optional>

namespace folvia::ai {
class AIService;
}

namespace folvia::ui {

class ModelSelectorModel;

// The chat-model drop-down of every screen that lets the user pick a model.
// It offers the models enabled in the settings and follows each newly stored
// choice while it exists; it holds no choice of its own: the host passes the
// current model in and is told of each pick, also of the same model again.
// When first shown it loads the enabled models, and every click reloads them
// before the list opens (the reloaded list shows at the next opening). With
// no enabled model nothing opens.
class ModelSelector : public DropdownSelect {
    Q_OBJECT
public:
    ModelSelector(ai::AIService &ai, QString selectedModel, std::function<void(const QString &)> onChanged,
                  std::optional<int> menuWidth = std::nullopt, QWidget *parent = nullptr);
    ~ModelSelector() override;

    ModelSelectorModel &model() const { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void modelChanged();

    ai::AIService *m_ai;
    ModelSelectorModel *m_model;
    bool m_shownOnce = false;
};

} // namespace folvia::ui
