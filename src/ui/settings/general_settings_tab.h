// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/theme_mode.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLineEdit;
class QVBoxLayout;

namespace folvia::ui {

struct AppContext;
class LabeledTextField;
class TextController;
class ThemeSegmentedControl;

// The General tab of the settings dialog: the colour theme, the batch size of
// AI-column runs, the system instructions and the default chat model. Every
// change is stored at once; there is no Save button.
class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsTab(AppContext &context, QWidget *parent = nullptr);
    ~GeneralSettingsTab() override;

    ThemeSegmentedControl *themeControl() const { return m_theme; }
    QLineEdit *batchSizeField() const { return m_batchSize; }
    LabeledTextField *instructionsField() const { return m_instructions; }
    QString defaultModel() const { return m_defaultModel; }

    // Reads the stored theme index (absent: system) and selects it while shown.
    QCoro::Task<> loadThemeChoice();
    QCoro::Task<> saveThemeMode(ThemeMode mode);
    void saveBatchSize(const QString &text);
    void saveSystemInstructions(const QString &text);
    // Shows the model, then stores it once the AI service is ready.
    QCoro::Task<> saveDefaultModel(QString model);

signals:
    // The default model to show changed (loaded or picked).
    void defaultModelChanged(const QString &model);

private:
    void setDefaultModelChooser(QWidget *chooser);
    void startLoads();
    QCoro::Task<> loadDefaultModel();
    QCoro::Task<> loadSystemInstructions();

    AppContext &m_context;
    ThemeSegmentedControl *m_theme;
    QLineEdit *m_batchSize;
    TextController *m_instructionsText;
    LabeledTextField *m_instructions;
    QVBoxLayout *m_modelRow;
    QString m_defaultModel;
    // A theme the user picked before the stored one was read wins.
    bool m_themePicked = false;
};

} // namespace folvia::ui
