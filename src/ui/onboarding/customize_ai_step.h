// SPDX-License-Identifier: MIT
#pragma once

#include "wizard_step_frame.h"

#include <QtGlobal>

#include <functional>

namespace folvia::ui {

class ThemedButton;

// The prompt library as the customize step hosts it: its panel, and a way
// to have it report its current list again (the step does after every new
// layout, so what it shows follows the library's list).
struct PromptLibraryHost {
    QWidget *panel = nullptr;
    std::function<void()> reportAgain;
};
// Makes the library; onPromptsChanged receives the number of prompts after
// the library has loaded them, after each stored change, and when asked again.
using PromptLibraryMaker = std::function<PromptLibraryHost(std::function<void(qsizetype prompts)> onPromptsChanged)>;

// Step 5 of the first-run wizard, "Customize Your AI": the prompt library,
// and "Get Started" once it holds at least one prompt.
class CustomizeAiStep : public WizardStepFrame {
    Q_OBJECT
public:
    explicit CustomizeAiStep(const PromptLibraryMaker &makeLibrary, QWidget *parent = nullptr);

    bool hasPrompts() const { return m_hasPrompts; }
    QWidget *libraryBox() const { return m_box; }
    ThemedButton *getStartedButton() const { return m_getStarted; }

signals:
    // "Get Started": the wizard ends in the main window.
    void getStarted();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHasPrompts(bool hasPrompts);

    QWidget *m_box;
    ThemedButton *m_getStarted;
    std::function<void()> m_reportAgain;
    bool m_hasPrompts = false;
};

} // namespace folvia::ui
