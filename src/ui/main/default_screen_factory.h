// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/folder_picker.h>
#include <ui/frame/screen_factory.h>

#include <QString>

#include <functional>
#include <memory>

namespace folvia::ui {

class OnboardingPages;
class SettingsDialogLauncher;
struct DatabaseTabServices;

} // namespace folvia::ui

namespace folvia::update {
class InstallerLauncher;
class InstallerVerifier;
} // namespace folvia::update

namespace folvia::ui {

// The program's screens: the main window, the first-run wizard's steps and
// the settings dialog.
class DefaultScreenFactory final : public ScreenFactory {
public:
    DefaultScreenFactory();
    ~DefaultScreenFactory() override;
    QWidget *createMainWindow(AppContext &context, QMenuBar &menuBar) override;
    StepPage *createWorkspaceSetupStep(AppContext &context) override;
    StepPage *createZoteroConnectStep(AppContext &context) override;
    StepPage *createEmbeddingsSetupStep(AppContext &context) override;
    StepPage *createChooseModelsStep(AppContext &context) override;
    void openSettings(AppContext &context, QWidget *window, int tab) override;

    // The one settings dialog of the process (made on first use).
    SettingsDialogLauncher *settingsLauncher() const { return m_settings.get(); }

    // Where the workspace folder is chosen: the platform's folder dialog
    // unless a test hands in its own.
    void setFolderPicker(FolderPicker picker);
    // How the program ends after a restart request: the application's quit
    // unless a test hands in its own.
    void setQuitApplication(std::function<void()> quit);

private:
    QWidget *createUpdateNotice(AppContext &context, QWidget *parent);
    DatabaseTabServices databaseTabServices();

    std::unique_ptr<OnboardingPages> m_onboarding;
    FolderPicker m_folderPicker;
    std::function<void()> m_quit;
    std::unique_ptr<SettingsDialogLauncher> m_settings;
    std::unique_ptr<update::InstallerVerifier> m_verifier;
    std::unique_ptr<update::InstallerLauncher> m_launcher;
};

} // namespace folvia::ui
