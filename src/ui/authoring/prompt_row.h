// SPDX-License-Identifier: MIT
#pragma once

#include <ai/custom_prompt.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QHBoxLayout;
class QPushButton;

namespace folvia::ai {
class AIService;
}

namespace folvia::ui {

class ElidedTextLabel;
class IconButton;
class ModelSelector;
class ToggleChip;

// One prompt of the library: the drag handle, the title (a click opens the
// editor), the model drop-down, the four source chips and the delete icon.
// Rows are reused for other prompts as the list changes; the model drop-down
// is made anew whenever the row's position or model changes.
class PromptRow : public QWidget {
    Q_OBJECT
public:
    PromptRow(ai::AIService &ai, QWidget *parent = nullptr);

    void setPrompt(qsizetype index, const ai::CustomPrompt &prompt);
    qsizetype index() const { return m_index; }
    const ai::CustomPrompt *prompt() const { return m_prompt ? &*m_prompt : nullptr; }
    // Drawn raised while it is being dragged.
    void setDragged(bool dragged);
    // Puts the row's controls into the Tab chain right after before, left
    // to right.
    void placeTabsAfter(QWidget *before);

    QWidget *handle() const;
    ElidedTextLabel *titleLabel() const { return m_title; }
    // The button around the title: the keyboard's way to open the editor.
    QPushButton *titleButton() const { return m_titleButton; }
    ModelSelector *modelSelector() const { return m_selector; }
    // The chips in the order notes, highlights, abstract, full PDF.
    ToggleChip *sourceChip(int position) const { return m_chips.at(static_cast<std::size_t>(position)); }
    IconButton *deleteButton() const { return m_delete; }
    // The identity of the current model drop-down.
    QString selectorKey() const { return m_selectorKey; }

    static constexpr int kSelectorWidth = 200;

signals:
    void titleClicked(qsizetype index);
    void promptChanged(qsizetype index, ai::CustomPrompt prompt);
    void deleteClicked(qsizetype index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void replaceSelector();
    void orderTabs();
    void toggleSource(int position);

    ai::AIService *m_ai;
    qsizetype m_index = -1;
    std::optional<ai::CustomPrompt> m_prompt;
    QHBoxLayout *m_controls;
    IconButton *m_handle;
    QPushButton *m_titleButton;
    ElidedTextLabel *m_title;
    ModelSelector *m_selector = nullptr;
    QString m_selectorKey;
    std::array<ToggleChip *, 4> m_chips{};
    IconButton *m_delete;
    bool m_dragged = false;
};

} // namespace folvia::ui
