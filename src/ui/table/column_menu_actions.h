// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QWidget;

namespace folvia::storage {
class NotificationManager;
}

namespace folvia::ui {

class ColumnHeaderMenu;
class ItemsTableModel;
class ItemsTableState;

// The column menu of the items page: opens the menu of a header (one at a
// time) and runs the entry chosen: a sort, the column editor of a custom
// column, or the deletion of one after the user confirms it.
class ColumnMenuActions : public QObject {
    Q_OBJECT
public:
    ColumnMenuActions(const ItemsTableModel &model, ItemsTableState &state, storage::NotificationManager &notifications,
                      QWidget *page);
    ~ColumnMenuActions() override;

    // Opens the menu of a column (by model column) at a window point.
    void showMenu(int column, QPoint windowPos);
    ColumnHeaderMenu *menu() const { return m_menu; }
    // Runs a menu action for a column key ("sort_asc", "sort_desc", "edit", "delete").
    QCoro::Task<> run(QString action, QString columnKey);

signals:
    // Edit Column: the column editor for that column's display name.
    void columnEditorRequested(const QString &displayName, bool isNew);

private:
    const ItemsTableModel *m_model;
    ItemsTableState *m_state;
    storage::NotificationManager *m_notifications;
    QWidget *m_page;
    QPointer<ColumnHeaderMenu> m_menu;
};

} // namespace folvia::ui
