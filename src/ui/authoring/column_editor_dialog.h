// SPDX-License-Identifier: MIT
#pragma once

#include "column_editor_state.h"
#include "authoring_services.h"

#include <ui/overlay/overlay_dialog.h>

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace folvia::ui {

class FramedBox;
class GlassPanel;
class IconButton;
class ModelSelector;
class SwitchButton;
class ThemedButton;
class ToggleChip;

// The New Column / Edit Column dialog as an in-window modal overlay: a
// dimming barrier over the window with the dialog centred on it. It holds
// the name, and for an AI column the instruction, the model, the sources and
// whether cells are overwritten. Submitting stores the column in the
// collection's set and closes; "Run" then fills the column for every item,
// which goes on after the dialog has gone. The close button, a click on the
// barrier or Escape close it without storing anything. Return presses the
// blue button (Save, or Run for an AI column).
class ColumnEditorDialog : public OverlayDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 550;

    // nameText is the text the name field starts with.
    ColumnEditorDialog(AuthoringServices services, PageLinkRef link, ColumnEditorState state, QString nameText,
                       QWidget *parent = nullptr);
    ~ColumnEditorDialog() override;

    const ColumnEditorState &state() const { return m_state; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *nameError() const { return m_error; }
    FramedBox *nameBox() const { return m_nameBox; }
    SwitchButton *aiSwitch() const { return m_aiSwitch; }
    QWidget *aiPart() const { return m_aiPart; }
    QPlainTextEdit *instructionField() const { return m_instructions; }
    ModelSelector *modelSelector() const { return m_selector; }
    // notes, highlights, abstract, full PDF.
    ToggleChip *sourceChip(int position) const { return m_chips.at(static_cast<std::size_t>(position)); }
    SwitchButton *overwriteSwitch() const { return m_overwrite; }
    QWidget *warningStrip() const { return m_warning; }
    ThemedButton *saveButton() const { return m_save; }
    ThemedButton *saveWithoutRunButton() const { return m_saveWithoutRun; }
    ThemedButton *runButton() const { return m_run; }
    IconButton *closeButton() const { return m_close; }
    GlassPanel *panel() const { return m_panel; }

    // The submit of "Save", "Save without run" (run false) and "Run".
    void handleSubmit(bool runAfterSave);

protected:
    // Opening starts the AI service (the switch waits for it).
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> initializeAiState();
    void nameEdited(const QString &text);
    void showNameError();
    void syncAiPart();
    void syncButtons();
    void paintChip(int position);

    AuthoringServices m_services;
    PageLinkRef m_link;
    ColumnEditorState m_state;
    GlassPanel *m_panel;
    QLabel *m_title;
    IconButton *m_close;
    FramedBox *m_nameBox;
    QLineEdit *m_name;
    QLabel *m_error;
    SwitchButton *m_aiSwitch;
    QWidget *m_aiPart;
    QPlainTextEdit *m_instructions;
    ModelSelector *m_selector;
    std::array<ToggleChip *, 4> m_chips{};
    SwitchButton *m_overwrite;
    QWidget *m_warning;
    ThemedButton *m_save;
    ThemedButton *m_saveWithoutRun;
    ThemedButton *m_run;
    bool m_started = false;
};

// The items page's showColumnEditor: opens the dialog for the column shown
// as displayName (none found: a new column's values under "Edit Column"), or
// for a new column. Waits for the AI service and the default model first; a
// failure shows "Failed to show column editor: " and the error.
QCoro::Task<> showColumnEditor(AuthoringServices services, PageLinkRef link, QString displayName, bool isNew);

} // namespace folvia::ui
