// SPDX-License-Identifier: MIT
#pragma once

#include <ui/overlay/panel_layer.h>
#include <ui/theme/control_face.h>

#include <QAbstractButton>
#include <QPushButton>

namespace folvia::ui {

// What the column menu shows for one header.
struct ColumnMenuSpec {
    // The entries of a custom column (Edit Column, Delete Column).
    bool customEntries = false;
    // The custom entries can be used (the column list was loaded).
    bool columnsEditable = true;
    // Which sort entry carries the check mark: none, ascending or descending.
    enum class Checked { none, ascending, descending } checked = Checked::none;
};

// The column menu: a layer over the whole window with a 200-wide panel whose
// top-left corner is at the pointer (it is not moved to fit the window). An
// entry reports its action ("sort_asc", "sort_desc", "edit", "delete") after
// the menu has closed; a press anywhere else only closes it.
class ColumnHeaderMenu : public PanelLayer {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    static ColumnHeaderMenu *open(QWidget *anchor, QPoint windowPos, const ColumnMenuSpec &spec);

    // The entry of that action, or null.
    QAbstractButton *entry(const QString &action) const;

signals:
    void actionChosen(const QString &action);

private:
    ColumnHeaderMenu(QWidget *host, QPoint position, const ColumnMenuSpec &spec);
};

// One entry of the column menu: icon, text and a check mark while marked. A
// stock push button the program's style draws.
class ColumnMenuEntry : public QPushButton, public StyledControl {
    Q_OBJECT
public:
    ColumnMenuEntry(QString glyph, const QString &text, bool checked, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(ColumnHeaderMenu::kWidth - 16, 36); }
    ControlFace controlFace() const override;

private:
    QString m_glyph;
    bool m_checked;
};

} // namespace folvia::ui
