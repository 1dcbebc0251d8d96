// SPDX-License-Identifier: MIT
#pragma once

#include "wizard_step_frame.h"

#include <qcoro/qcorotask.h>

namespace folvia::ui {

struct AppContext;
class ThemedButton;

// Step 4 of the first-run wizard, "Choose AI Models": the settings' chat
// model panel (handed in, it stores every change itself) and "Continue",
// which settles the default chat model.
class ChooseModelsStep : public WizardStepFrame {
    Q_OBJECT
public:
    // modelPanel becomes the step's; it may be none while there is no panel.
    ChooseModelsStep(AppContext &context, QWidget *modelPanel, QWidget *parent = nullptr);

    QWidget *panelBox() const { return m_box; }
    ThemedButton *continueButton() const { return m_continue; }

    // "Continue": no enabled model stops with a message; one becomes the
    // default at once; several are offered to choose from. Then confirmed().
    QCoro::Task<> confirmDefaultModel();

    static inline const QString kChooseDefaultTitle = QStringLiteral("Choose Default Model");
    static inline const QString kNoModelsTitle = QStringLiteral("No Models Selected");

signals:
    // The default model is stored; the customize step comes next.
    void confirmed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AppContext &m_context;
    QWidget *m_box;
    ThemedButton *m_continue;
};

} // namespace folvia::ui
