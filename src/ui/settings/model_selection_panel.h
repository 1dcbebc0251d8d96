// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>

class QLabel;
class QVBoxLayout;

namespace folvia::ai {
struct ModelSelection;
}

namespace folvia::ui {

struct AppContext;
class CredentialsButton;
class ModelRow;

// The Models tab of the settings dialog and the body of the first-run model
// step: one block per chat provider with its key (for "Local": the server's
// address) and a row per model that may be ticked once the provider is set
// up. Every tick is stored at once as selected_models, announced to every
// model selector, and prompts whose model is no longer ticked are moved to
// the first ticked one.
class ModelSelectionPanel : public QWidget {
    Q_OBJECT
public:
    explicit ModelSelectionPanel(AppContext &context, QWidget *parent = nullptr);
    ~ModelSelectionPanel() override;

    // True once the stored selection has been applied.
    bool isLoaded() const { return m_loaded; }
    bool isConfigured(const QString &provider) const { return m_configured.value(provider, false); }
    bool isTicked(const QString &model) const;
    // The ticked ids in the order saveSelectedModels stores them.
    QStringList tickedModels() const;
    // The models shown for a provider (for "Local": the fetched ones).
    QStringList modelsOf(const QString &provider) const;
    ModelRow *row(const QString &model) const;
    CredentialsButton *credentialsButton(const QString &provider) const;

    // The stored selection, as loadModelSelection reads it.
    void applyModelSelection(const ai::ModelSelection &selection);
    // A tap on a model's check box or on its row; nothing for a provider
    // that is not set up.
    void setTicked(const QString &model, bool ticked);
    void toggle(const QString &model);

    QCoro::Task<> saveSelectedModels();
    QCoro::Task<> editProviderCredentials(QString provider);
    QCoro::Task<> saveLocalServerUrl(QString text);

    // The page of a cloud provider's console where keys are made; empty for
    // any other name.
    static QString apiKeyPageUrl(const QString &provider);
    // Opens a web address in the browser when the platform can; otherwise
    // nothing.
    static void openExternalUrl(const QString &text);

    static inline const QString kLocalHint = QStringLiteral("http://localhost:1234");

signals:
    // After the stored selection has been applied.
    void loaded();
    // After a tap's store and prompt moves, and after a local address was
    // saved, whatever the outcome.
    void selectionSaved();
    void localServerSaved();

private:
    struct Block {
        QString provider;
        QLabel *name = nullptr;
        CredentialsButton *button = nullptr;
        QVBoxLayout *rows = nullptr;
        QList<ModelRow *> modelRows;
    };

    QCoro::Task<> load();
    void buildBlock(const QString &provider, QVBoxLayout *into);
    void setRows(Block &block, const QStringList &models);
    // Brings the rows and buttons up to the state.
    void refresh();
    void applyColours();
    void changed(const QString &model, bool ticked);
    void setValue(const QString &model, bool ticked);
    void removeModels(const QStringList &models);
    Block *blockOf(const QString &provider);

    AppContext &m_context;
    // Ids in first-insertion order with their tick; m_index maps an id to
    // its place.
    QList<QPair<QString, bool>> m_selected;
    QHash<QString, qsizetype> m_index;
    QHash<QString, bool> m_configured;
    QStringList m_localModels;
    std::vector<Block> m_blocks;
    QHash<QString, ModelRow *> m_rows;
    bool m_loaded = false;
};

} // namespace folvia::ui
