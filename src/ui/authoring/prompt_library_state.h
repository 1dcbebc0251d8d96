// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::ai {
class AIService;
class PromptsProvider;
class SelectedModelsDebouncer;
} // namespace folvia::ai

namespace folvia::platform {
class Sleeper;
}

namespace folvia::storage {
class NotificationManager;
}

namespace folvia::ui {

// What the prompt library works with.
struct PromptLibraryServices {
    ai::PromptsProvider &prompts;
    ai::AIService &ai;
    storage::NotificationManager &notifications;
    // Times the quiet period after a change of the enabled models.
    platform::Sleeper &sleeper;
};

// The prompt library's working list and the operations that change and store
// it. Every change is stored at once through the prompts provider as one
// write of the whole list; a write that fails leaves the stored prompts as
// they were, keeps the change in the working list and shows "Error occurred".
// It follows the enabled chat models: once a new choice has been quiet for
// 300 ms, every prompt whose model is no longer enabled runs on the default
// model, and the list is stored. The host hears of the list after the load
// and after every stored change. Use it on the event loop's thread.
class PromptLibraryState : public QObject {
    Q_OBJECT
public:
    using PromptsChanged = std::function<void(const QList<ai::CustomPrompt> &)>;

    PromptLibraryState(PromptLibraryServices services, PromptsChanged onPromptsChanged, QObject *parent = nullptr);
    ~PromptLibraryState() override;

    const QList<ai::CustomPrompt> &editedPrompts() const { return m_edited; }
    bool isLoading() const { return m_loading; }
    ai::AIService &aiService() const { return *m_services.ai; }
    storage::NotificationManager &notifications() const { return *m_services.notifications; }

    // A new host action is told the current list at once.
    void setOnPromptsChanged(PromptsChanged onPromptsChanged);

    // Reads the stored prompts when the provider has not yet, then shows
    // them. A stored list that cannot be read stays stored and the user is
    // told; the library then starts empty.
    QCoro::Task<> loadPrompts();

    // The operations of the rows and the editor. Each gives whether the list
    // was stored; the working list shows the change either way.
    QCoro::Task<bool> updatePrompt(qsizetype index, ai::CustomPrompt prompt);
    QCoro::Task<bool> appendPrompt(ai::CustomPrompt prompt);
    // An index outside the list removes nothing and stores nothing.
    QCoro::Task<bool> deletePrompt(qsizetype index);
    // newIndex is the position before which the prompt is to stand, counted
    // in the list as it was before the move; the list is stored even when
    // the order stays the same.
    QCoro::Task<bool> reorderPrompts(qsizetype oldIndex, qsizetype newIndex);
    // Re-points every prompt whose model is not among the enabled ones to
    // the default model, then stores the list (also when nothing changed).
    QCoro::Task<bool> applySelectedModels(QStringList enabledModels);
    // Stores the working list and tells the host.
    QCoro::Task<bool> saveChanges();

    // Number of stores started (benchmarks, tests).
    int storeCount() const { return m_storeCount; }

signals:
    // The working list or the loading flag changed.
    void changed();

private:
    struct Services {
        ai::PromptsProvider *prompts;
        ai::AIService *ai;
        storage::NotificationManager *notifications;
    };

    Services m_services;
    PromptsChanged m_onPromptsChanged;
    ai::SelectedModelsDebouncer *m_modelChanges;
    QList<ai::CustomPrompt> m_edited;
    // A choice of models that settled before the prompts were read.
    std::optional<QStringList> m_pendingModels;
    bool m_loading = true;
    int m_storeCount = 0;
};

} // namespace folvia::ui
