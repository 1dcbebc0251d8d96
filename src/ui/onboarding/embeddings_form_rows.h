// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace folvia::ui {

class DropdownSelect;
class EmbeddingsForm;
class LabeledTextField;
class Spinner;
class TextController;
class ThemedButton;

// The rows both embeddings screens show over one form: the provider and
// model choices, the masked key field with the error under it, and a bottom
// row with the vendor's key-page link on the left and the screen's own
// button on the right. While the key is tested a row under the field says
// so, with a spinner and a Cancel that leaves the test; the rest of the form
// stays in view.
class EmbeddingsFormRows : public QWidget {
    Q_OBJECT
public:
    // button is the screen's action; the rows take ownership.
    EmbeddingsFormRows(EmbeddingsForm &form, QWidget *button, QWidget *parent = nullptr);

    DropdownSelect *providerSelect() const { return m_provider; }
    DropdownSelect *modelSelect() const { return m_model; }
    LabeledTextField *keyField() const { return m_key; }
    QPushButton *keyPageLink() const { return m_link; }
    // The row shown while the key is tested, and its Cancel.
    QWidget *checkingRow() const { return m_checking; }
    ThemedButton *cancelCheckButton() const { return m_cancel; }

    static inline const QString kCheckingText = QStringLiteral("Checking the key with the service…");

    static constexpr int kRowHeight = 48;
    static inline const QString kKeyHint = QStringLiteral("Enter API Key..");

private:
    void refresh();
    void applyColours();

    EmbeddingsForm &m_form;
    DropdownSelect *m_provider;
    DropdownSelect *m_model;
    TextController *m_keyText;
    LabeledTextField *m_key;
    QPushButton *m_link;
    QWidget *m_checking;
    Spinner *m_spinner;
    ThemedButton *m_cancel;
};

} // namespace folvia::ui
