// SPDX-License-Identifier: MIT
#pragma once

#include "editor_ai_panel.h"
#include "editor_geometry.h"
#include "editor_history.h"

#include <ui/controls/pill_label.h>

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

class CellOverlay;
class ElidedTextLabel;
class FramedBox;
class GlassPanel;
class IconButton;
class MarkdownPreview;
class ThemedButton;

// What the floating editor is opened with.
struct FloatingCellEditorInputs {
    QString initialText;
    QString itemKey;
    // "No Title" when the row has none.
    QString itemTitle;
    // The author ("Unknown" when none), a blank and the year.
    QString authorYear;
    QString columnDisplayName;
    // Where the window's top-left corner goes before the stored place is
    // known, moved into the window when the editor would reach outside it.
    QPointF startPosition;
    // Stores the text in the cell; true once it is stored. On false the
    // failure has been shown and the editor stays open with its text.
    std::function<QCoro::Task<bool>(QString text)> onSave;
    std::function<QCoro::Task<>()> onClose;
    // True when the editor opens, false when it is about to close.
    std::function<void(bool open)> onOpenStateChanged;
};

// The floating, movable and resizable editor of one custom cell: the text as
// Markdown or in a text field, an undo history that reaches back to the
// opening text, the AI panel, and Save and Cancel. Its size, place and mode
// are remembered in the preferences whatever cell it edits; while the user
// drags, they are kept in memory and stored when the drag ends.
class FloatingCellEditor : public QWidget {
    Q_OBJECT
public:
    FloatingCellEditor(FloatingCellEditorInputs inputs, EditorAiServices services, CellOverlay *overlay);
    ~FloatingCellEditor() override;

    // The stored geometry and mode replace the opening ones (clamped into
    // the window). Runs once, right after the editor is placed.
    QCoro::Task<> restoreEditorGeometry();

    QString text() const;
    void setText(const QString &text);
    bool isEditing() const { return m_isEditing; }
    void setEditing(bool editing);
    double textSize() const { return m_textSize; }
    const EditorGeometry &editorGeometry() const { return m_geometry; }
    const EditorHistory &history() const { return m_history; }
    bool aiPanelShown() const { return m_showAiPanel; }
    void setAiPanelShown(bool shown);

    void undo();
    // Save and Cancel as the buttons do them.
    QCoro::Task<> save();
    QCoro::Task<> cancel();

    // A header drag or a corner drag: steps move the window in memory; the
    // end stores what changed.
    void beginDrag();
    void dragMoveBy(QPointF delta);
    void dragResizeBy(ResizeCorner corner, QPointF delta);
    void endDrag();
    // Preference writes the editor has started, for measuring drags.
    int preferenceWrites() const { return m_preferenceWrites; }

    QPlainTextEdit *textField() const { return m_textField; }
    MarkdownPreview *preview() const { return m_preview; }
    EditorAiPanel *aiPanel() const { return m_aiPanel; }
    QWidget *header() const { return m_header; }
    QWidget *undoButton() const { return m_undoButton; }
    IconButton *modeButton() const { return m_modeButton; }
    ThemedButton *saveButton() const { return m_saveButton; }
    ThemedButton *cancelButton() const { return m_cancelButton; }
    ThemedButton *aiButton() const { return m_aiButton; }
    QLabel *tabBadge() const { return m_tabBadge; }
    FramedBox *contentBox() const { return m_content; }

signals:
    // The window was moved or resized (the overlay follows with its handles).
    void geometryChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onTextChanged();
    // Puts text into the field, wrapped anywhere when it holds a long run.
    void setFieldText(const QString &text);
    void applyGeometry();
    void refresh();
    void startOpening();
    void storePosition();
    void storeSize();
    void storeEditingMode();
    QSizeF windowSize() const;
    void toggleAiPanelByKey();
    void startSave();

    FloatingCellEditorInputs m_inputs;
    EditorAiServices m_services;
    storage::PreferencesStore &m_preferences;
    QPointer<CellOverlay> m_overlay;
    EditorGeometry m_geometry;
    EditorGeometry m_stored;
    bool m_isEditing = true;
    // Typed or switched the mode since opening: the stored mode, read late,
    // no longer applies.
    bool m_userActed = false;
    double m_textSize = 13;
    EditorHistory m_history;
    bool m_showAiPanel = false;
    bool m_geometryRequested = false;
    bool m_settingText = false;
    bool m_dragging = false;
    bool m_saving = false;
    int m_preferenceWrites = 0;

    GlassPanel *m_glass;
    QWidget *m_header;
    ElidedTextLabel *m_subtitle;
    ElidedTextLabel *m_columnLabel;
    FramedBox *m_content;
    QWidget *m_undoButton;
    IconButton *m_modeButton;
    QStackedWidget *m_textArea;
    QPlainTextEdit *m_textField;
    MarkdownPreview *m_preview;
    EditorAiPanel *m_aiPanel;
    ThemedButton *m_aiButton;
    PillLabel *m_tabBadge;
    ThemedButton *m_cancelButton;
    ThemedButton *m_saveButton;
};

} // namespace folvia::ui
