// SPDX-License-Identifier: MIT
#include "prompt_editor_dialog.h"

#include "prompt_library_panel.h"
#include "prompt_sources.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/context_sources.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/toggle_chip.h>

#include <ai/ai_service.h>
#include <platform/debug_log.h>
#include <platform/text.h>
#include <storage/notification_manager.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace folvia::ui {

using ai::CustomPrompt;

namespace {

constexpr int kSelectorWidth = 200;

} // namespace

// An existing prompt supplies the texts, model and sources, and the model argument then goes
// unused. The controls write back into the form's controllers and members, from which prompt()
// builds the result.
PromptEditorForm::PromptEditorForm(ai::AIService &ai, const std::optional<CustomPrompt> &prompt, QString model,
                                   QWidget *parent)
    : QWidget(parent), m_title(new TextController(prompt ? prompt->title() : QString(), this)),
      m_description(new TextController(prompt ? prompt->description() : QString(), this)),
      m_model(prompt ? prompt->model() : std::move(model))
{
    // The order must match kPromptSources and the indices in prompt(), as a source is known by its
    // position alone. It is set before the chips are built, since their first colour comes from
    // sourceOn().
    if (prompt)
        m_sources = {prompt->includeNotes(), prompt->includeHighlights(), prompt->includeAbstract(),
                     prompt->includeFullPdf()};

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    LabeledTextField::Options titleOptions;
    // Any edit takes the message away, even one that leaves the title blank; checkTitle() decides
    // again at the next confirm.
    titleOptions.onChanged = [this](const QString &) { showTitleError(false); };
    m_titleField = new LabeledTextField(*m_title, QStringLiteral("Title *"), titleOptions, this);
    // The field keeps the room of its message while it is hidden, so showing
    // it does not make the form taller than the dialog made room for.
    m_titleField->errorLabel()->setWordWrap(false);
    showTitleError(true);
    m_titleField->setMinimumHeight(m_titleField->sizeHint().height());
    showTitleError(false);
    column->addWidget(m_titleField);

    LabeledTextField::Options descriptionOptions;
    descriptionOptions.maxLines = 3;
    m_descriptionField =
        new LabeledTextField(*m_description, QStringLiteral("Description (optional)"), descriptionOptions, this);
    column->addWidget(m_descriptionField);

    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    m_selector = new ModelSelector(
        ai, m_model,
        [this](const QString &chosen) {
            m_model = chosen;
            m_selector->setValue(chosen);
        },
        kSelectorWidth, this);
    line->addWidget(m_selector);
    line->addStretch(1);
    for (int position = 0; position < 4; ++position) {
        const PromptSource &chip = kPromptSources.at(static_cast<std::size_t>(position));
        // The position is captured by value, because the loop variable is gone by the time a chip
        // is clicked. A click on position 2 flips the abstract source and recolours that chip.
        auto *toggle = new ToggleChip(
            contextIcon(chip.key), sourceChipColor(chip.key, sourceOn(position)), QString::fromUtf16(chip.tooltip),
            [this, position] {
                auto &on = m_sources.at(static_cast<std::size_t>(position));
                on = !on;
                paintChip(position);
            },
            this);
        m_chips.at(static_cast<std::size_t>(position)) = toggle;
        line->addWidget(toggle);
    }
    column->addLayout(line);
}

void PromptEditorForm::paintChip(int position)
{
    const PromptSource &chip = kPromptSources.at(static_cast<std::size_t>(position));
    m_chips.at(static_cast<std::size_t>(position))->setColor(sourceChipColor(chip.key, sourceOn(position)));
}

void PromptEditorForm::showTitleError(bool shown)
{
    // The field's own text serves as the state, so there is no separate flag to keep in step. As
    // this runs on every title change, the early return spares the field needless updates.
    const bool showing = m_titleField->errorText().has_value();
    if (showing == shown)
        return;
    m_titleField->setErrorText(shown ? std::optional<QString>(QStringLiteral("Title is required")) : std::nullopt);
}

bool PromptEditorForm::checkTitle()
{
    // A title of blanks alone fails, while " a " passes and is stored by prompt() as "a".
    const bool blank = platform::trimmed(m_title->text()).isEmpty();
    showTitleError(blank);
    return !blank;
}

CustomPrompt PromptEditorForm::prompt() const
{
    return CustomPrompt(platform::trimmed(m_title->text()), m_description->text(), m_model, m_sources[0], m_sources[1],
                        m_sources[2], m_sources[3]);
}

// The arguments are values, so they live in the coroutine frame through the waits. The library can
// close during any wait, so its pointer is tested again before each further use.
QCoro::Task<> runPromptEditor(QPointer<PromptLibraryPanel> library, std::optional<CustomPrompt> prompt,
                              std::optional<qsizetype> index)
{
    if (!library)
        co_return;
    // Fetched up front so that the catch block can report a failure without going through library,
    // which may be null by then.
    storage::NotificationManager *notifications = &library->state().notifications();
    try {
        ai::AIService &ai = library->state().aiService();
        // Read for an edited prompt too, although the form then keeps the prompt's own model.
        auto reading = ai.getDefaultModel();
        const QString defaultModel = co_await std::move(reading);
        if (!library)
            co_return;

        auto *form = new PromptEditorForm(ai, prompt, defaultModel);
        // The dialog deletes the form when it closes, so the prompt is taken
        // out of it when confirm is pressed.
        auto confirmed = std::make_shared<std::optional<CustomPrompt>>();
        ConfirmDialogOptions options;
        options.confirmLabel = prompt ? QStringLiteral("Save") : QStringLiteral("Add");
        options.cancelLabel = QStringLiteral("Cancel");
        // A blank title returns false before anything is stored, so confirmed stays empty until a
        // valid form has been read.
        options.onConfirm = [form, confirmed] {
            if (!form->checkTitle())
                return false;
            *confirmed = form->prompt();
            return true;
        };
        const QString title = prompt ? QStringLiteral("Edit Prompt") : QStringLiteral("New Prompt");
        auto showing = showConfirmDialog(library, title, form, std::move(options));
        const ConfirmResult answer = co_await std::move(showing);
        // Saving needs the library still open, a confirming answer and a captured prompt; if one
        // is lacking, the list is left as it was.
        if (!library || !answer.confirmed() || !*confirmed)
            co_return;

        PromptLibraryState &state = library->state();
        // The list may have changed while the editor was open; an edited
        // prompt whose place is gone is kept at the end rather than lost.
        if (index && *index < state.editedPrompts().size()) {
            // If the prompt at index 4 was being edited and the list has since shrunk to three,
            // the test fails and the prompt is appended. A new prompt has no index and takes that
            // same branch.
            auto storing = state.updatePrompt(*index, **confirmed);
            co_await std::move(storing);
        } else {
            auto storing = state.appendPrompt(**confirmed);
            co_await std::move(storing);
        }
    } catch (...) {
        // Failures from reading the model, from the dialog and from storing all end here, so the
        // caller sees a task that finishes normally.
        platform::debugLog(QStringLiteral("Error in prompt dialog: "), std::current_exception());
        platform::debugLog(QStringLiteral("Stack trace: unavailable"));
        notifications->show(QStringLiteral("Error occurred"), storage::NotificationType::error,
                            storage::NotificationManager::defaultDuration, QStringLiteral("300"));
    }
}

} // namespace folvia::ui
