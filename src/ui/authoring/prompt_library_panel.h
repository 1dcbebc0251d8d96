// SPDX-License-Identifier: MIT
#pragma once

#include "prompt_library_state.h"

#include <QWidget>

class QScrollArea;
class QStackedLayout;

namespace folvia::ui {

class PromptRowList;
class Spinner;
class ThemedButton;

// The user's library of custom prompts: a spinner until the stored prompts
// are read, then either the empty state with example prompts or the rows,
// which the user reorders by dragging. Each row changes its prompt's model
// and source kinds, opens the prompt in the editor or deletes it; "Add
// Prompt" opens the editor for a new one. Every change is stored at once.
class PromptLibraryPanel : public QWidget {
    Q_OBJECT
public:
    PromptLibraryPanel(PromptLibraryServices services, PromptLibraryState::PromptsChanged onPromptsChanged,
                       QWidget *parent = nullptr);
    ~PromptLibraryPanel() override;

    PromptLibraryState &state() const { return *m_state; }
    PromptRowList *rows() const { return m_rows; }
    QWidget *loadingPage() const { return m_loadingPage; }
    QWidget *emptyPage() const { return m_emptyPage; }
    QWidget *listPage() const { return m_listPage; }
    QWidget *currentPage() const;
    // The "Add Prompt" button of the page in view.
    ThemedButton *addButton() const;

    // Opens the editor for a new prompt, or for the prompt at the index.
    void openEditor(std::optional<qsizetype> index = std::nullopt);

    // Applies a pending change of the list now (tests, benchmarks).
    void refreshNow();

private:
    void scheduleRefresh();
    void refresh();

    PromptLibraryState *m_state;
    QStackedLayout *m_pages;
    QWidget *m_loadingPage;
    QWidget *m_emptyPage;
    QWidget *m_listPage;
    QScrollArea *m_scroll;
    PromptRowList *m_rows;
    ThemedButton *m_emptyAdd;
    ThemedButton *m_listAdd;
    bool m_refreshPending = false;
};

} // namespace folvia::ui
