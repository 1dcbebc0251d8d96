// SPDX-License-Identifier: MIT
#include "embeddings_settings_panel.h"

#include "embeddings_form_rows.h"
#include "onboarding_style.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_look.h>

#include <platform/async.h>

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {
// Puts the shared form and its rows into the settings, with "Save Settings" as the action button.
// Construction ends by loading the stored values, and the form's changed() then keeps both the
// rows and the button's busy look up to date. A save goes from the button through
// saveEmbeddingSettings() to the form, which is given a dialog to call back when it needs the
// user's consent to a new model.
const QString kSaveLabel = QStringLiteral("Save Settings");
}

EmbeddingsSettingsPanel::EmbeddingsSettingsPanel(EmbeddingsServices services, QWidget *parent)
    : QWidget(parent), m_form(nullptr), m_rows(nullptr), m_save(nullptr), m_spinner(new Spinner)
{
    setObjectName(QStringLiteral("embeddingsSettingsPanel"));
    setMinimumWidth(300);
    setMaximumWidth(500);
    QPointer<EmbeddingsSettingsPanel> self(this);
    // The form asks this function whether its screen is still there; for this panel that means
    // only that the object exists, not that its tab is in front.
    m_form = new EmbeddingsForm(
        std::move(services), EmbeddingsFormMode::Settings, [self] { return !self.isNull(); }, this);
    connect(m_form, &EmbeddingsForm::changed, this, [this] { showLoading(m_form->isLoading()); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        keyedLabel(QStringLiteral("Text Embeddings"), appFont(15, 600), QStringLiteral("settingsTitlesText")));

    m_save = primaryButton(kSaveLabel, [self] {
        if (self)
            platform::spawn(self->saveEmbeddingSettings(), self, QStringLiteral("Error saving embedding settings: "));
    });
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));
    m_save->setMinimumSize(130, 36);
    // The grid lies on the button itself, so the spinner sits in the middle of it, where the label
    // otherwise stands.
    auto *spinnerLayout = new QGridLayout(m_save);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner->setDiameter(16);
    m_spinner->setStrokeWidth(2);
    m_spinner->setColor(Qt::white);
    m_spinner->hide();
    spinnerLayout->addWidget(m_spinner, 0, 0, Qt::AlignCenter);

    m_rows = new EmbeddingsFormRows(*m_form, m_save);
    column->addWidget(m_rows);
    column->addStretch(1);
    followTheme(this, [this] { applyKeyedColours(this); });

    // Started last because changed() leads to showLoading(), which uses m_save, and that is null
    // until the button is built.
    platform::spawn(m_form->load(), this, QStringLiteral("Error loading embedding settings: "));
}

// Clearing the label leaves the spinner alone on the button, and the minimum size of 130 by 36
// keeps the button from collapsing without its text. Disabling it stops a second click during a
// save.
void EmbeddingsSettingsPanel::showLoading(bool loading)
{
    m_save->setEnabled(!loading);
    m_save->setText(loading ? QString() : kSaveLabel);
    m_spinner->setVisible(loading);
}

QCoro::Task<> EmbeddingsSettingsPanel::saveEmbeddingSettings()
{
    // The method is public, so a call can arrive without the button, whose disabled state would
    // then not hold it back.
    if (m_form->isLoading())
        co_return;
    QPointer<EmbeddingsSettingsPanel> self(this);
    // A coroutine lambda keeps its captures in the closure, not in its own frame. The closure is
    // therefore moved into the form's by-value parameter, which holds it while the dialog is open.
    // If the panel has gone, the answer is false, the same as a refusal.
    auto confirm = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        ConfirmDialogOptions options;
        options.confirmLabel = QStringLiteral("Continue");
        options.cancelLabel = QStringLiteral("Revert Changes");
        options.destructive = true;
        QString title = kChangeModelTitle;
        QString message = QStringLiteral(
            "Changing the embedding model will require re-indexing all content. Previously indexed content will be "
            "deleted. Do you want to continue?");
        auto asking = showConfirmDialog(self, std::move(title), std::move(message), std::move(options));
        const ConfirmResult answer = co_await std::move(asking);
        co_return answer.confirmed();
    };
    // The result is dropped because no further step follows a save here. Nothing of the panel is
    // used after the wait, when it may already be gone.
    auto saving = m_form->saveEmbeddingSettings(std::move(confirm));
    co_await std::move(saving);
}

} // namespace folvia::ui
