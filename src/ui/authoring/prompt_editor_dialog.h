// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

namespace folvia::ai {
class AIService;
}

namespace folvia::ui {

class LabeledTextField;
class ModelSelector;
class PromptLibraryPanel;
class TextController;
class ToggleChip;

// The form of the prompt editor: the prompt text (its title), an optional
// description, the model and the four kinds of source text. Its values live
// only as long as the form.
class PromptEditorForm : public QWidget {
    Q_OBJECT
public:
    // Without a prompt: empty texts, the given model and every source on.
    PromptEditorForm(ai::AIService &ai, const std::optional<ai::CustomPrompt> &prompt, QString model,
                     QWidget *parent = nullptr);

    // False, with "Title is required" under the title field, when the title
    // is blank.
    bool checkTitle();
    // The prompt the form describes: title and instructions are the title
    // without surrounding white space; the description is kept as typed.
    ai::CustomPrompt prompt() const;

    LabeledTextField *titleField() const { return m_titleField; }
    LabeledTextField *descriptionField() const { return m_descriptionField; }
    ModelSelector *modelSelector() const { return m_selector; }
    // notes, highlights, abstract, full PDF.
    ToggleChip *sourceChip(int position) const { return m_chips.at(static_cast<std::size_t>(position)); }
    QString model() const { return m_model; }
    bool sourceOn(int position) const { return m_sources.at(static_cast<std::size_t>(position)); }

private:
    void showTitleError(bool shown);
    void paintChip(int position);

    TextController *m_title;
    TextController *m_description;
    LabeledTextField *m_titleField;
    LabeledTextField *m_descriptionField;
    ModelSelector *m_selector;
    QString m_model;
    std::array<bool, 4> m_sources{true, true, true, true};
    std::array<ToggleChip *, 4> m_chips{};
};

// Opens the editor over the library's window: for a new prompt ("New
// Prompt", "Add") without a prompt, else for the prompt at the index ("Edit
// Prompt", "Save"). A confirmed editor adds the prompt at the end or puts it
// in its place, and the library stores the list. Cancelling, or a click
// outside, stores nothing; a library closed meanwhile is left alone. A
// failure shows "Error occurred".
QCoro::Task<> runPromptEditor(QPointer<PromptLibraryPanel> library, std::optional<ai::CustomPrompt> prompt,
                              std::optional<qsizetype> index);

} // namespace folvia::ui
