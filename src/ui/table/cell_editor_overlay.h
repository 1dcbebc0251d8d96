// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace folvia::ui {

class GlassPanel;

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
class CellEditorOverlay : public QWidget {
    Q_OBJECT
public:
    static CellEditorOverlay *open(QWidget *anchor, const CellEditorContent &content);

    QPlainTextEdit *editor() const { return m_editor; }
    GlassPanel *panel() const { return m_panel; }
    const CellEditorContent &content() const { return m_content; }
    // Saves the text shown and closes.
    void save();
    void close();

signals:
    void saveRequested(const QString &itemKey, const QString &columnName, const QString &text);
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CellEditorOverlay(QWidget *host, CellEditorContent content);
    void placePanel();

    CellEditorContent m_content;
    GlassPanel *m_panel;
    QPlainTextEdit *m_editor;
    bool m_closing = false;
};

} // namespace folvia::ui
