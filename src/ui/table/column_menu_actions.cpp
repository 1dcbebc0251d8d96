// SPDX-License-Identifier: MIT
#include <ui/table/column_menu_actions.h>

#include <ui/table/column_header_menu.h>
#include <ui/table/items_table_model.h>
#include <ui/table/items_table_state.h>

#include <ui/controls/confirm_dialog.h>

#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

namespace folvia::ui {

// Handles the column header menu from opening it to carrying out the entry picked. showMenu
// describes the column from the model and the table state, opens the menu and passes the chosen
// action, with the column's key, to the coroutine run. That coroutine sorts and deletes through
// the state, while for an edit it only emits a signal. The object is a child of the page and can
// be destroyed while the coroutine waits, so run watches its own lifetime.
ColumnMenuActions::ColumnMenuActions(const ItemsTableModel &model, ItemsTableState &state,
                                     storage::NotificationManager &notifications, QWidget *page)
    : QObject(page), m_model(&model), m_state(&state), m_notifications(&notifications), m_page(page)
{
}

ColumnMenuActions::~ColumnMenuActions()
{
    if (m_menu)
        m_menu->close();
}

void ColumnMenuActions::showMenu(int column, QPoint windowPos)
{
    // The old menu is closed before the range check, so a call with an invalid column still
    // dismisses it.
    if (m_menu)
        m_menu->close();
    if (column < 0 || column >= m_model->columnCount())
        return;
    // The choice is tied to the key, not the index, so it names the same column even if the order
    // changes while the menu is open.
    const QString key = m_model->columnKey(column);
    ColumnMenuSpec spec;
    spec.customEntries = m_model->customColumn(column) != nullptr;
    spec.columnsEditable = m_state->columnsEditable();
    if (m_state->sortColumn() == key)
        spec.checked =
            m_state->sortAscending() ? ColumnMenuSpec::Checked::ascending : ColumnMenuSpec::Checked::descending;
    m_menu = ColumnHeaderMenu::open(m_page, windowPos, spec);
    connect(m_menu, &ColumnHeaderMenu::actionChosen, this, [this, key](const QString &action) {
        platform::spawn(run(action, key), this, QStringLiteral("DEBUG: Error processing menu action: "));
    });
}

QCoro::Task<> ColumnMenuActions::run(QString action, QString columnKey)
{
    // Members must not be touched after a wait unless this guard is still set.
    QPointer<ColumnMenuActions> self(this);
    storage::NotificationManager *notifications = m_notifications;
    try {
        if (action == QLatin1String("sort_asc") || action == QLatin1String("sort_desc")) {
            auto sorting = m_state->sortBy(columnKey, action == QLatin1String("sort_asc"));
            co_await std::move(sorting);
        } else if (action == QLatin1String("edit")) {
            const ai::ColumnPtr column = m_state->columnSet() ? m_state->columnSet()->find(columnKey) : nullptr;
            if (column && m_state->columnsEditable())
                emit columnEditorRequested(column->displayName, false);
        } else if (action == QLatin1String("delete")) {
            // run is public and can be called without the menu, so the disabled entry alone does
            // not keep a deletion out.
            if (!m_state->columnsEditable())
                co_return;
            ConfirmDialogOptions options;
            options.confirmLabel = QStringLiteral("Delete");
            options.cancelLabel = QStringLiteral("Cancel");
            options.destructive = true;
            const QString title = QStringLiteral("Delete Column");
            const QString message =
                QStringLiteral("Are you sure you want to delete this column? This action cannot be undone.");
            auto asking = showConfirmDialog(m_page, title, message, options);
            const ConfirmResult confirmed = co_await std::move(asking);
            if (!self || !confirmed)
                co_return;
            m_state->deleteColumn(columnKey);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The log entry is written even when this object is gone; the notification needs it alive.
        platform::debugLog(QStringLiteral("DEBUG: Error processing menu action: "), error);
        if (self)
            notifications->show(QStringLiteral("Error processing menu action: ") + platform::printable(error),
                                storage::NotificationType::error);
    }
}

} // namespace folvia::ui
