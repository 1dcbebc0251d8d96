// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/screen_factory.h>

#include <QString>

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
class DefaultScreenFactory final : public ScreenFactory {
public:
    QWidget *createMainWindow(AppContext &context, QMenuBar &menuBar) override;
    StepPage *createWorkspaceSetupStep(AppContext &context) override;
    StepPage *createZoteroConnectStep(AppContext &context) override;
    StepPage *createEmbeddingsSetupStep(AppContext &context) override;
    void openSettings(AppContext &context, QWidget *window, int tab) override;
};

} // namespace folvia::ui
