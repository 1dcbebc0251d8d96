// SPDX-License-Identifier: MIT
#pragma once

#include <ui/controls/folder_picker.h>

#include <functional>

class QWidget;

namespace folvia::ui {

struct AppContext;
class StepPage;

// The first-run wizard's steps as pages of the root window, and the
// embeddings panel of the settings. The steps belong to the onboarding
// screens; this wires them to the pages they lead to and hands them the
// panels other features own (the chat-model choice of the settings, the
// prompt library).
class OnboardingPages {
public:
    // The panel of the models step; none leaves its box empty.
    using ModelPanelMaker = std::function<QWidget *(AppContext &context)>;

    OnboardingPages(FolderPicker picker, ModelPanelMaker makeModelPanel);

    StepPage *workspaceSetupStep(AppContext &context);
    StepPage *zoteroConnectStep(AppContext &context);
    // Leads on to the models step and the customize step, each opened on top.
    StepPage *embeddingsSetupStep(AppContext &context);
    QWidget *embeddingsSettingsPanel(AppContext &context);
    // Leads on to the customize step, opened on top.
    StepPage *chooseModelsStep(AppContext &context);

    void setFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }
    const FolderPicker &folderPicker() const { return m_picker; }

private:
    StepPage *customizeAiStep(AppContext &context);

    FolderPicker m_picker;
    ModelPanelMaker m_makeModelPanel;
};

} // namespace folvia::ui
