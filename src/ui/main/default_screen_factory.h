// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/screen_factory.h>

#include <QString>

#include <memory>

namespace folvia::ui {

// A wizard step that is not built yet: its title and a "Continue" button
// that completes the step.
class PlaceholderStepPage final : public StepPage {
    Q_OBJECT
public:
    explicit PlaceholderStepPage(const QString &title, QWidget *parent = nullptr);
};

// The program's screens: the main window, and placeholder steps for the
// first-run wizard.
class SettingsDialogLauncher;

class DefaultScreenFactory final : public ScreenFactory {
public:
    DefaultScreenFactory();
    ~DefaultScreenFactory() override;
    QWidget *createMainWindow(AppContext &context, QMenuBar &menuBar) override;
    StepPage *createWorkspaceSetupStep(AppContext &context) override;
    StepPage *createZoteroConnectStep(AppContext &context) override;
    StepPage *createEmbeddingsSetupStep(AppContext &context) override;
    void openSettings(AppContext &context, QWidget *window, int tab) override;

    // The one settings dialog of the process (made on first use).
    SettingsDialogLauncher *settingsLauncher() const { return m_settings.get(); }

private:
    std::unique_ptr<SettingsDialogLauncher> m_settings;
};

} // namespace folvia::ui
