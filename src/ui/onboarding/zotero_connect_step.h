// SPDX-License-Identifier: MIT
#pragma once

#include "wizard_step_frame.h"

#include <qcoro/qcorotask.h>

class QPushButton;

namespace folvia::ui {

struct AppContext;
class LabeledTextField;
class TextController;
class ThemedButton;

// Step 2 of the first-run wizard, "Connect with Zotero", with two ways in: a
// pasted Zotero API key (a masked field, a link to where Zotero issues keys
// and "Connect"), and, when the deployment holds OAuth consumer credentials,
// the button that runs the OAuth sign-in. While either runs the step shows
// only the spinner, so neither can be started twice. A refused key leaves
// the step as it was, with the reason under the field.
class ZoteroConnectStep : public WizardStepFrame {
    Q_OBJECT
public:
    explicit ZoteroConnectStep(AppContext &context, QWidget *parent = nullptr);

    bool isLoading() const { return isBusy(); }
    // None when the OAuth sign-in is not offered.
    ThemedButton *authenticateButton() const { return m_button; }
    LabeledTextField *keyField() const { return m_keyField; }
    ThemedButton *connectButton() const { return m_connect; }
    QPushButton *keyPageLink() const { return m_keyPage; }

    // The OAuth button's action: the whole sign-in. Its failures are shown
    // by the sign-in itself; the step then stays, ready for another try.
    QCoro::Task<> authenticateWithZotero();
    // "Connect": checks the pasted key and, once accepted, goes on as after
    // the OAuth sign-in; otherwise the reason is shown under the field.
    QCoro::Task<> connectWithApiKey();

signals:
    // After a successful sign-in, while the step is shown.
    void succeeded();

private:
    ThemedButton *makeAuthenticateButton();

    AppContext &m_context;
    ThemedButton *m_button = nullptr;
    TextController *m_key;
    LabeledTextField *m_keyField = nullptr;
    ThemedButton *m_connect = nullptr;
    QPushButton *m_keyPage = nullptr;
};

} // namespace folvia::ui
