// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace folvia::ui {

class DropdownSelect;
class EmbeddingsForm;
class LabeledTextField;
class TextController;

// The rows both embeddings screens show over one form: the provider and
// model choices, the masked key field with the error under it, and a bottom
// row with the vendor's key-page link on the left and the screen's own
// button on the right.
class EmbeddingsFormRows : public QWidget {
    Q_OBJECT
public:
    // button is the screen's action; the rows take ownership.
    EmbeddingsFormRows(EmbeddingsForm &form, QWidget *button, QWidget *parent = nullptr);

    DropdownSelect *providerSelect() const { return m_provider; }
    DropdownSelect *modelSelect() const { return m_model; }
    LabeledTextField *keyField() const { return m_key; }
    QPushButton *keyPageLink() const { return m_link; }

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
};

} // namespace folvia::ui
