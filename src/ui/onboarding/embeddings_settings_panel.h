// SPDX-License-Identifier: MIT
#pragma once

#include "embeddings_form.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace folvia::ui {

class EmbeddingsFormRows;
class Spinner;
class ThemedButton;

// The body of the settings' Embeddings tab: the stored provider, model and
// that provider's key, changed with "Save Settings" after a key test. A
// change of model is confirmed first, since the vectors of the old model are
// deleted with it.
class EmbeddingsSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddingsSettingsPanel(EmbeddingsServices services, QWidget *parent = nullptr);

    EmbeddingsForm &form() const { return *m_form; }
    EmbeddingsFormRows *rows() const { return m_rows; }
    ThemedButton *saveButton() const { return m_save; }

    // "Save Settings".
    QCoro::Task<> saveEmbeddingSettings();

    static inline const QString kChangeModelTitle = QStringLiteral("Change Embedding Model");

private:
    void showLoading(bool loading);

    EmbeddingsForm *m_form;
    EmbeddingsFormRows *m_rows;
    ThemedButton *m_save;
    Spinner *m_spinner;
};

} // namespace folvia::ui
