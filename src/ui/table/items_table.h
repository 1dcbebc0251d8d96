// SPDX-License-Identifier: MIT
#pragma once

#include <ui/table/items_table_state.h>

#include <ui/state/items_page_link.h>
#include <ui/table/items_page_surroundings.h>

#include <zotero/item_store.h>

#include <QColor>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace folvia::ai {
class AiColumnRunner;
class TableCells;
} // namespace folvia::ai

namespace folvia::exporting {
class SaveFileChooser;
struct ExportRequest;
} // namespace folvia::exporting

namespace folvia::ui {

class ColumnHeaderMenu;
class ColumnMenuActions;
class FrozenPaneTable;
class ItemCellDelegate;
class ItemsHeaderView;
class ItemsProxyModel;
class ItemsTableModel;
class ShimmerClock;
class TableToolbar;

// The items page right of the sidebar: the toolbar, the table (a body and
// an optional frozen pane for a pinned Title or Author column, one model,
// one selection; rows have the fixed height of the view mode), the empty
// states ("No items found", a group not synced yet) in its place, and the
// "Processing column..." banner. Lives as long as the main window. What the
// authoring screens ask of it, it answers as their ItemsPageLink; what it
// asks of the screens around it goes to its ItemsPageSurroundings; what it
// starts (a palette, an editor, an item view, …) it reports by its signals,
// which the main window connects once both sides exist.
class ItemsTable : public QWidget, public ItemsPageLink {
    Q_OBJECT
public:
    ItemsTable(ItemsTableServices services, ai::TableCells *cells, ai::AiColumnRunner *runner,
               std::unique_ptr<ItemsPageSurroundings> surroundings = nullptr, QWidget *parent = nullptr);
    ~ItemsTable() override;

    ItemsTableState &state() const { return *m_state; }
    ItemsTableModel &model() const { return *m_model; }
    ItemsProxyModel &proxy() const { return *m_proxy; }
    FrozenPaneTable &table() const { return *m_table; }
    QTableView *mainView() const;
    QTableView *frozenView() const;
    ItemsHeaderView *mainHeader() const;
    TableToolbar *toolbar() const { return m_toolbar; }
    ShimmerClock &shimmer() const { return *m_clock; }
    // "table", "empty", "noItems" or "groupNotSynced".
    QString shownView() const;
    ColumnHeaderMenu *columnMenu() const;
    bool aiPanelOpen() const { return m_aiPanelOpen; }

    // The folder colours or the sidebar's state changed: the toolbar's
    // folder icon and left inset follow.
    void refreshSidebarLook() { refreshChrome(); }
    // A folder colour changed: the toolbar's folder icon follows.
    void refreshFolderColor();

    // Opens the column menu of a column (by model column) at a window point.
    void showColumnMenu(int column, QPoint windowPos);
    // Runs a menu action for a column key ("sort_asc", "sort_desc", "edit", "delete").
    QCoro::Task<> handleColumnMenuAction(QString action, QString columnKey);
    // Asks for the editor of a custom cell (floatingEditorRequested).
    void openCellEditor(const QString &itemKey, const QString &columnName);
    // Where a cell is, in the main view's viewport; invalid when not shown.
    QRect cellRect(const QString &itemKey, const QString &columnName) const;

    // --- ItemsPageLink ------------------------------------------------------------
    QWidget *pageWidget() override { return this; }
    std::optional<QString> collectionKey() const override;
    ai::ColumnSet *editableColumnSet() const override;
    QStringList itemKeys() const override;
    void setCellsProcessing(const QStringList &itemKeys, const QString &columnName, bool processing) override;
    bool cellsBeingFilled() const override;
    void saveCellEdit(const QString &itemKey, const QString &columnName, const QString &text) override;
    // Writes the text into the cell and waits until the column list is stored.
    QCoro::Task<bool> storeCellEdit(QString itemKey, QString columnName, QString text) override;
    std::optional<EditorCellContext> editorCell(const QString &itemKey, const QString &columnName) const override;
    void setEditorCell(const PageCell &cell) override;
    void setPaletteCell(const PageCell &cell) override;
    void scrollTableBy() override;
    // The panel flag alone: the panel itself belongs to the authoring
    // screens, which call this when the panel closes by itself.
    void aiPanelClosed() override { m_aiPanelOpen = false; }
    // Reported by settingsDialogRequested.
    void showSettingsDialog(int tab) override { emit settingsDialogRequested(tab); }

    // --- Toolbar actions ------------------------------------------------------------
    // TABLE: the Table Settings dialog; Save reorders the collection's column
    // set and stores the expanded row height.
    QCoro::Task<> openTableSettings();
    // EXPORT: the export options, then the export of every row in the
    // table's order (the search does not filter it).
    QCoro::Task<> exportTable();
    // What an export of the table as it stands would write.
    exporting::ExportRequest exportRequest() const;

signals:
    // A secondary click on a custom cell, its magic button or the menu key:
    // the prompt palette of the cell, at a window point.
    void promptPaletteRequested(const CellRef &cell, QPoint windowPos);
    // A custom cell is to be edited, with its text as it stands.
    void floatingEditorRequested(const CellRef &cell, const QString &text);
    // The column editor, for an existing column (its display name) or a new one.
    void columnEditorRequested(const QString &displayName, bool isNew);
    // A source icon of a row's Sources cell was clicked (enabled or not).
    void itemViewRequested(const QString &itemKey, zotero::AnnotationType kind);
    // ADD COLUMN: shows or hides the AI-column panel.
    void aiPanelToggled(bool open);
    // A secondary press on the toolbar's folder icon, at a window point.
    void folderColorPickerRequested(QPoint windowPos);
    // The button that brings a collapsed sidebar back was pressed.
    void sidebarToggleRequested();
    // The settings dialog, at a tab (the AI-column panel leads to the
    // prompt library).
    void settingsDialogRequested(int tab);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyRows();
    void refreshChrome();
    void placeFloating();
    void connectToolbar();

    std::unique_ptr<ItemsPageSurroundings> m_surroundings;
    ItemsTableServices m_services;
    std::unique_ptr<exporting::SaveFileChooser> m_fileDialog;
    ItemsTableState *m_state;
    ItemsTableModel *m_model;
    ItemsProxyModel *m_proxy;
    ShimmerClock *m_clock;
    ItemCellDelegate *m_delegate;
    TableToolbar *m_toolbar;
    QStackedWidget *m_stack;
    FrozenPaneTable *m_table;
    ColumnMenuActions *m_columnMenu;
    QWidget *m_noItems;
    QWidget *m_groupNotSynced;
    QWidget *m_banner;
    QWidget *m_showSidebar;
    std::optional<CellRef> m_lastHovered;
    // The edited and the palette cell last painted as such.
    std::pair<std::optional<CellRef>, std::optional<CellRef>> m_lastMarked;
    bool m_aiPanelOpen = false;
    bool m_refocusAfterEditor = false;
};

} // namespace folvia::ui
