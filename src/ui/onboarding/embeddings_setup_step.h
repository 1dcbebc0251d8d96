// SPDX-License-Identifier: MIT
#pragma once

#include "embeddings_form.h"
#include "wizard_step_frame.h"

#include <qcoro/qcorotask.h>

namespace folvia::ui {

class EmbeddingsFormRows;
class ThemedButton;

// Step 3 of the first-run wizard, "Enable Text Embeddings": the embedding
// provider, model and key. "Continue" tests the key and stores the settings;
// while the test runs the step shows only the spinner. It does not scroll.
class EmbeddingsSetupStep : public WizardStepFrame {
    Q_OBJECT
public:
    explicit EmbeddingsSetupStep(EmbeddingsServices services, QWidget *parent = nullptr);

    EmbeddingsForm &form() const { return *m_form; }
    EmbeddingsFormRows *rows() const { return m_rows; }
    ThemedButton *continueButton() const { return m_continue; }

    // "Continue": on success keyAccepted() follows.
    QCoro::Task<> saveEmbeddingsSetup();

signals:
    // The key passed and the settings are stored; the models step comes next.
    void keyAccepted();

private:
    EmbeddingsForm *m_form;
    EmbeddingsFormRows *m_rows;
    ThemedButton *m_continue;
};

} // namespace folvia::ui
