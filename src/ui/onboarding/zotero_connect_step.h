// SPDX-License-Identifier: MIT
#pragma once

#include "wizard_step_frame.h"

#include <qcoro/qcorotask.h>

namespace folvia::ui {

struct AppContext;
class ThemedButton;

// Step 2 of the first-run wizard, "Connect with Zotero": one button that
// runs the OAuth sign-in. While the sign-in runs the step shows only the
// spinner, so it cannot be started twice.
class ZoteroConnectStep : public WizardStepFrame {
    Q_OBJECT
public:
    explicit ZoteroConnectStep(AppContext &context, QWidget *parent = nullptr);

    bool isLoading() const { return isBusy(); }
    ThemedButton *authenticateButton() const { return m_button; }

    // The button's action: the whole sign-in. Its failures are shown by the
    // sign-in itself; the step then stays, ready for another try.
    QCoro::Task<> authenticateWithZotero();

signals:
    // After a successful sign-in, while the step is shown.
    void succeeded();

private:
    AppContext &m_context;
    ThemedButton *m_button;
};

} // namespace folvia::ui
