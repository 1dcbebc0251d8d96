// SPDX-License-Identifier: MIT
#pragma once

#include <storage/preferences_store.h>

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace folvia::ui {

// The list a chat-model drop-down offers and whether it is being loaded. It
// lives as long as its drop-down, follows every announced selection (connect
// the AI service's selectedModelsAnnounced to onSelectedModelsAnnounced) and
// reloads the stored one on request. Empty names are never offered.
class ModelSelectorModel : public QObject {
    Q_OBJECT

public:
    explicit ModelSelectorModel(storage::PreferencesStore &preferences, QObject *parent = nullptr);

    const QStringList &models() const { return m_models; }
    bool isLoading() const { return m_loading; }

    // Unless a load is running: marks the model loading, stores the enabled
    // models back without repeats and offers them. A failure keeps the
    // offered list. Safe to start and then destroy the model.
    QCoro::Task<> loadSelectedModels();

public slots:
    // Offers the announced list in place of the current one.
    void onSelectedModelsAnnounced(const QStringList &models);

signals:
    void changed();

private:
    storage::PreferencesStore *m_preferences;
    QStringList m_models;
    bool m_loading = false;
};

} // namespace folvia::ui
