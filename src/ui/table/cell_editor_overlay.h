// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/panel_layer.h>

#include <QString>

#include <functional>

class QPlainTextEdit;

namespace folvia::ui {

// What the editor layer shows for one cell.
struct CellEditorContent {
    QString itemKey;
    QString columnName;
    QString columnLabel;
    QString text;
    // The row's title ("No Title" when it has none) and a second line of
    // author ("Unknown" when none) and year.
    QString title;
    QString subtitle;
};

// The full-window layer that hosts a cell's editor: a dimming layer (a
// press on it closes the editor) under a panel with the item's title, the
// column's name, the cell's text and Save and Cancel. Every outside text is
// shown as plain text.
class CellEditorOverlay : public PanelLayer {
    Q_OBJECT
public:
    static CellEditorOverlay *open(QWidget *anchor, const CellEditorContent &content);

    QPlainTextEdit *editor() const { return m_editor; }
    const CellEditorContent &content() const { return m_content; }
    // Saves the text shown and closes.
    void save();

signals:
    void saveRequested(const QString &itemKey, const QString &columnName, const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CellEditorOverlay(QWidget *host, CellEditorContent content);
    void placePanel();

    CellEditorContent m_content;
    QPlainTextEdit *m_editor;
};

} // namespace folvia::ui
