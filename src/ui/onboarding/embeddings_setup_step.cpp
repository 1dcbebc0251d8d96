// SPDX-License-Identifier: MIT
#include "embeddings_setup_step.h"

#include "embeddings_form_rows.h"
#include "onboarding_style.h"
#include "wizard_step_card.h"

#include <ui/controls/labeled_text_field.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/fonts.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace folvia::ui {

// Builds the wizard's embeddings screen: a form in wizard mode, its rows with "Continue" inside a
// card, and a recommendation below, all in the frame's scrolling column. The form is made first
// because the rows hold a reference to it, and loading starts last, when the rows already listen
// for changed(). "Continue" and Return in the key field take the same path: a click spawns
// saveEmbeddingsSetup(), which waits for the form and emits keyAccepted() only when the settings
// were stored.
EmbeddingsSetupStep::EmbeddingsSetupStep(EmbeddingsServices services, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, std::nullopt, parent), m_form(nullptr), m_rows(nullptr), m_continue(nullptr)
{
    setObjectName(QStringLiteral("embeddingsSetupStep"));
    QPointer<EmbeddingsSetupStep> self(this);
    m_form = new EmbeddingsForm(
        std::move(services), EmbeddingsFormMode::Wizard, [self] { return !self.isNull(); }, this);
    // The form stays in view while the key is tested: its rows show the
    // progress and a Cancel, so a silent service never holds the user.

    QVBoxLayout *layout = startColumn(
        QStringLiteral("auto_awesome"), QStringLiteral("Enable Text Embeddings"),
        QStringLiteral("Text embeddings help convert your documents into a format that AI can understand and "
                       "analyze effectively. It is essential to have this feature enabled."));

    m_continue = primaryButton(QStringLiteral("Continue"), [self] {
        if (self)
            platform::spawn(self->saveEmbeddingsSetup(), self, QStringLiteral("Error saving embedding settings: "));
    });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->setMinimumSize(120, 40);

    auto *card = new WizardStepCard;
    // The card's limits include its shadow room and padding on both sides: 2 * (28 + 24) = 104.
    // The card may thus be 404 to 604 wide, which leaves the rows inside it 300 to 500.
    const int room = 2 * (WizardStepCard::kShadowRoom + WizardStepCard::kPadding);
    card->setMinimumWidth(300 + room);
    card->setMaximumWidth(500 + room);
    m_rows = new EmbeddingsFormRows(*m_form, m_continue);
    // The frame focuses this field whenever the step is shown, so the user can type or paste the
    // key at once.
    setFirstFocus(m_rows->keyField()->lineEdit());
    // Return in the key field is Continue.
    connect(m_rows->keyField()->lineEdit(), &QLineEdit::returnPressed, m_continue, &QAbstractButton::click);
    card->rows()->addWidget(m_rows);
    layout->addLayout(WizardStepCard::centred(card));
    layout->addSpacing(16);

    auto *recommendation = new QWidget;
    recommendation->setMaximumWidth(400);
    auto *line = new QHBoxLayout(recommendation);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Aligned to the top so the icon stays beside the first line when the text next to it wraps.
    line->addWidget(iconLabel(QStringLiteral("lightbulb"), 20, QStringLiteral("secondaryText")), 0, Qt::AlignTop);
    QLabel *text = keyedLabel(QStringLiteral("Recommendation: OpenAI's text-embedding-3-small offers the best balance "
                                             "of performance and cost."),
                              appFont(13), QStringLiteral("secondaryText"));
    text->setWordWrap(true);
    line->addWidget(text, 1);
    layout->addWidget(recommendation, 0, Qt::AlignHCenter);

    platform::spawn(m_form->load(), this, QStringLiteral("Error loading embedding settings: "));
}

// A false result ends here without a signal, so the wizard stays on this step and the rows show
// what the form reports.
QCoro::Task<> EmbeddingsSetupStep::saveEmbeddingsSetup()
{
    // Taken before the wait, because the step may be destroyed while the key is tested; after it,
    // only this guarded pointer is used.
    QPointer<EmbeddingsSetupStep> self(this);
    auto saving = m_form->saveEmbeddingsSetup();
    const bool stored = co_await std::move(saving);
    if (stored && self)
        emit self->keyAccepted();
}

} // namespace folvia::ui
