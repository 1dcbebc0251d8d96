// SPDX-License-Identifier: MIT
#include "choose_models_step.h"

#include "onboarding_style.h"
#include "wizard_step_card.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/themed_button.h>
#include <ui/state/app_context.h>
#include <ui/theme/fonts.h>

#include <ai/model_selection.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>

#include <platform/async.h>

#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace folvia::ui {

namespace prefs = storage::prefs;

namespace {

// Room the card keeps around its rows for the shadow and the padding.
constexpr int kCardRoom = 2 * (WizardStepCard::kShadowRoom + WizardStepCard::kPadding);

// The model is taken by value so that the coroutine owns it: the selector's callback passes on a
// reference that need not outlive the first wait.
QCoro::Task<> storeDefaultModel(storage::PreferencesStore &preferences, QString model)
{
    QString name = prefs::kDefaultModel.key();
    auto storing = preferences.setString(std::move(name), std::move(model));
    co_await std::move(storing);
}

} // namespace

ChooseModelsStep::ChooseModelsStep(AppContext &context, QWidget *modelPanel, QWidget *parent)
    : WizardStepFrame(Layout::Scrolling, std::nullopt, parent), m_context(context), m_box(new QWidget),
      m_continue(nullptr)
{
    setObjectName(QStringLiteral("chooseModelsStep"));
    QVBoxLayout *layout =
        startColumn(QStringLiteral("psychology"), QStringLiteral("Choose AI Models"),
                    QStringLiteral("Select which AI models you want to use for analyzing your research papers."));

    auto *card = new WizardStepCard;
    // The room for shadow and padding is added to both limits, so the rows themselves get between
    // 400 and 800.
    card->setMinimumWidth(400 + kCardRoom);
    card->setMaximumWidth(800 + kCardRoom);
    m_box->setObjectName(QStringLiteral("modelPanelBox"));
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    if (modelPanel)
        boxLayout->addWidget(modelPanel);
    card->rows()->addWidget(m_box);

    QPointer<ChooseModelsStep> self(this);
    m_continue = primaryButton(QStringLiteral("Continue"), [self] {
        if (self)
            platform::spawn(self->confirmDefaultModel(), self, QStringLiteral("Error confirming the default model: "));
    });
    m_continue->setObjectName(QStringLiteral("continueButton"));
    m_continue->setMinimumSize(140, 40);
    card->rows()->addWidget(m_continue, 0, Qt::AlignHCenter);
    layout->addLayout(WizardStepCard::centred(card));
}

void ChooseModelsStep::resizeEvent(QResizeEvent *event)
{
    WizardStepFrame::resizeEvent(event);
    // Half the height of the top-level window, so 900 gives 450. The box has a fixed height and
    // therefore has to be set again on each resize.
    m_box->setFixedHeight(window()->height() / 2);
}

// The services are bound to local references before the first wait, because m_context can't be
// reached through a step that was deleted meanwhile. They must outlive this coroutine, while the
// step need not: self is tested before the step is used again.
QCoro::Task<> ChooseModelsStep::confirmDefaultModel()
{
    QPointer<ChooseModelsStep> self(this);
    storage::PreferencesStore &preferences = m_context.preferences;
    ai::AIService &ai = m_context.ai;

    QString listName = prefs::kSelectedModels.key();
    auto reading = preferences.getStringList(std::move(listName));
    const QStringList stored = co_await std::move(reading);
    // The branches below count the names left here, so a stored list of nothing but empty names is
    // treated like no selection.
    const QStringList models = ai::withoutEmptyNames(stored);
    if (!self)
        co_return;

    if (models.isEmpty()) {
        ConfirmDialogOptions options;
        options.confirmLabel = QStringLiteral("OK");
        QString title = kNoModelsTitle;
        QString message = QStringLiteral("Please select at least one AI model to continue.");
        auto asking = showConfirmDialog(self, std::move(title), std::move(message), std::move(options));
        co_await std::move(asking);
        co_return;
    }

    if (models.size() == 1) {
        auto storing = storeDefaultModel(preferences, models.first());
        co_await std::move(storing);
    } else {
        // The model the selector shows; a pick there is stored at once and
        // answers the dialog as confirmed.
        auto shown = std::make_shared<QString>(models.first());
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        rows->addWidget(keyedLabel(QStringLiteral("Please select your default AI model:"), appFont(14),
                                   QStringLiteral("dialogText")),
                        0, Qt::AlignLeft);
        auto *selector = new ModelSelector(ai, *shown, {});
        selector->setObjectName(QStringLiteral("defaultModelSelector"));
        // The string is shared because both this callback and the waiting coroutine use it. It is
        // updated before the click below, so when the dialog's answer resumes the coroutine,
        // *shown already holds the picked model.
        selector->setOnChanged([shown, selector, &preferences](const QString &model) {
            *shown = model;
            selector->setValue(model);
            platform::spawn(storeDefaultModel(preferences, model), nullptr,
                            QStringLiteral("Error storing the default model: "));
            // The selector sits at some depth inside the dialog, so the parents are climbed until
            // the first ConfirmDialog. Clicking its confirm button ends the dialog just as the
            // user's own click would.
            for (QWidget *w = selector->parentWidget(); w; w = w->parentWidget()) {
                if (auto *dialog = qobject_cast<ConfirmDialog *>(w)) {
                    dialog->confirmButton()->click();
                    break;
                }
            }
        });
        rows->addWidget(selector, 0, Qt::AlignLeft);
        QString title = kChooseDefaultTitle;
        auto asking = showConfirmDialog(self, std::move(title), content);
        const ConfirmResult answer = co_await std::move(asking);
        // A dismissed dialog leaves without confirmed(), so the wizard stays on this step and
        // "Continue" can be pressed again.
        if (!answer.confirmed())
            co_return;
        // Needed when the user confirms without picking: the callback never ran, and *shown is
        // still the first model. After a pick this writes the same name again, and waiting for it
        // means confirmed() follows a finished write.
        auto storing = storeDefaultModel(preferences, *shown);
        co_await std::move(storing);
    }
    // The choice is stored even if the step has gone by now; only the signal is dropped.
    if (self)
        emit self->confirmed();
}

} // namespace folvia::ui
