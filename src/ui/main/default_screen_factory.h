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

} // namespace folvia::ui

namespace folvia::update {
class InstallerLauncher;
class InstallerVerifier;
} // namespace folvia::update

namespace folvia::ui {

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
    QWidget *createUpdateNotice(AppContext &context, QWidget *parent);

    std::unique_ptr<SettingsDialogLauncher> m_settings;
    std::unique_ptr<update::InstallerVerifier> m_verifier;
    std::unique_ptr<update::InstallerLauncher> m_launcher;
};

} // namespace folvia::ui
