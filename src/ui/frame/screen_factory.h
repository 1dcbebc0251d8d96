// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/step_page.h>

class QMenuBar;
class QWidget;

namespace folvia::ui {

struct AppContext;

// Makes the screens the start-up gate leads to. The root window owns what it
// gets (the pages are parented to its page stack).
class ScreenFactory {
public:
    virtual ~ScreenFactory() = default;

    // The main window; it fills the top-level window's menu bar.
    virtual QWidget *createMainWindow(AppContext &context, QMenuBar &menuBar) = 0;
    virtual StepPage *createWorkspaceSetupStep(AppContext &context) = 0;
    virtual StepPage *createZoteroConnectStep(AppContext &context) = 0;
    virtual StepPage *createEmbeddingsSetupStep(AppContext &context) = 0;
    // The wizard's models step, where a start resumes an unfinished wizard;
    // it leads on to the customize step, opened on top.
    virtual StepPage *createChooseModelsStep(AppContext &context) = 0;
    // Opens the settings dialog over window at the given tab (0 is General).
    virtual void openSettings(AppContext &context, QWidget *window, int tab) = 0;
};

} // namespace folvia::ui
