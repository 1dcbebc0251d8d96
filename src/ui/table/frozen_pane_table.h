// SPDX-License-Identifier: MIT
#pragma once

#include <ui/table/items_table_state.h>

#include <zotero/item_store.h>

#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollBar;

namespace folvia::ui {

class ItemCellDelegate;
class ItemsGridView;
class ItemsHeaderView;
class ItemsProxyModel;
class ItemsTableModel;

// The table of the items page: the body and, left of it, the frozen pane
// that holds a pinned Title or Author column. The two views share the
// model, the selection and so the current row; scrolling either moves the
// other, and the arrow keys cross from one to the other. The body takes the
// keyboard (a current cell, Return or Enter to edit, the menu key for the
// palette); the delegate takes the clicks on cells. Column widths come from
// the page state, and a finished drag of a header border is stored there.
class FrozenPaneTable : public QWidget {
    Q_OBJECT
public:
    FrozenPaneTable(ItemsTableModel &model, ItemsProxyModel &proxy, ItemsTableState &state, ItemCellDelegate &delegate,
                    QWidget *parent = nullptr);

    ItemsGridView *body() const { return m_main; }
    ItemsGridView *frozenPane() const { return m_frozen; }
    ItemsHeaderView *bodyHeader() const { return m_mainHeader; }
    bool hasKeyboardFocus() const;

    // The widths, the hidden columns and the frozen pane follow the state.
    void applyColumns();
    void applyRowHeight();
    // Where a cell is, in the body's viewport; invalid when not shown.
    QRect cellRect(const QString &itemKey, const QString &columnName) const;
    void repaintCell(const std::optional<CellRef> &cell);
    // Repaints the shown cells being filled (one shimmer step).
    void repaintProcessingCells();
    // Eases the body to its far right, as far as it reaches once a column
    // just added has been laid out.
    void scrollToEnd();
    // Gives the body the keyboard.
    void focusBody();

signals:
    // Return or Enter on a custom cell, or a click on it.
    void editRequested(const CellRef &cell, bool fromKeyboard);
    // A secondary click, the magic button or the menu key on a custom cell.
    void paletteRequested(const CellRef &cell, QPoint windowPos);
    // A source icon of a row's Sources cell was clicked (enabled or not).
    void itemViewRequested(const QString &itemKey, zotero::AnnotationType kind);
    // The menu of a header, at a window point.
    void columnMenuRequested(int column, QPoint windowPos);

private:
    void connectView(ItemsGridView *view);
    void onHover(ItemsGridView *view, const QModelIndex &index);
    void setHoveredSources(const QString &itemKey);
    // The cell the keys act on, marked while either view has the focus.
    void updateKeyboardCell();

    ItemsTableModel *m_model;
    ItemsProxyModel *m_proxy;
    ItemsTableState *m_state;
    ItemCellDelegate *m_delegate;
    ItemsGridView *m_frozen;
    ItemsGridView *m_main;
    ItemsHeaderView *m_mainHeader;
    ItemsHeaderView *m_frozenHeader;
    QString m_hoveredSources;
};

} // namespace folvia::ui
