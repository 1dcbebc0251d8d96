// SPDX-License-Identifier: MIT
#pragma once

#include <ui/table/view_mode.h>

#include <ai/column_store.h>

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::storage {
class NotificationManager;
class PreferencesStore;
} // namespace folvia::storage

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::exporting {
class SaveFileChooser;
}

namespace folvia::platform {
class Clock;
}

namespace folvia::ui {

// The services the items page works with.
struct ItemsTableServices {
    zotero::ZoteroLibraryState &library;
    storage::PreferencesStore &preferences;
    storage::NotificationManager &notifications;
    // Absent: the page shows no custom columns and cannot add any.
    ai::ColumnStore *columns = nullptr;
    // The library state loads the selected collection's columns into the
    // same store and reports a failed load itself ("Unable to load custom
    // columns.", code 103); the page then reports none of its own, so one
    // failure gives one notification.
    bool libraryReportsColumnLoadFailures = false;
    // Where EXPORT saves; absent: the platform's save dialog.
    exporting::SaveFileChooser *saveChooser = nullptr;
    // The time in proposed export file names; absent: the system clock.
    const platform::Clock *clock = nullptr;
    // The web library's base address for export links, ending with "/".
    QString webLibraryAddress = QStringLiteral("https://www.zotero.org/");
};

// A cell of the table by item key and column name.
struct CellRef {
    QString itemKey;
    QString columnName;
    bool operator==(const CellRef &) const = default;
};

// Everything the items page remembers, without widgets: view mode, sort,
// search, pinned column and fixed widths, the cells marked as being filled,
// and the custom columns of the collection in view. Every change of a
// column goes through the collection's column set, which stores it; the
// state keeps no list of its own. A column list that could not be loaded
// stays unchangeable (columnsEditable() is false) until a reload succeeds,
// so it is never stored over. Lives on the event loop's thread.
class ItemsTableState : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinDragWidth = 70.0;

    explicit ItemsTableState(ItemsTableServices services, QObject *parent = nullptr);

    // Loads the view settings and the sort preference and follows the
    // library's selection; returns at once.
    void start();

    // --- View ----------------------------------------------------------------
    ViewMode viewMode() const { return m_viewMode; }
    double expandedRowHeight() const { return m_expandedRowHeight; }
    RowMetrics rowMetrics() const { return ui::rowMetrics(m_viewMode, m_expandedRowHeight); }
    // Shows the mode and stores it (not awaited).
    void setViewMode(ViewMode mode);
    QCoro::Task<> loadViewSettings();
    // Stores the expanded mode's row height; the table takes it once stored.
    // A failed store is not reported: the old height stays.
    QCoro::Task<> saveExpandedRowHeight(double height);

    // --- Sort and search -------------------------------------------------------
    const QString &sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }
    // Stores the choice for the collection in view, then orders the rows by
    // the column. A failed store is shown ("Error saving sort preferences: ")
    // and changes nothing. The rows are not read again and no run is
    // cancelled.
    QCoro::Task<> sortBy(QString columnKey, bool ascending);
    QCoro::Task<> loadSortPreferences();
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // --- Columns ---------------------------------------------------------------
    // "Title", "Author" or none.
    const std::optional<QString> &pinnedColumn() const { return m_pinnedColumn; }
    void togglePin(const QString &label);
    double fixedWidth(const QString &columnKey) const;
    // The width of a column by key: a fixed width or the custom column's.
    double columnWidth(const QString &columnKey) const;
    // A drag ended at that width (at least 70): fixed widths stay in memory,
    // a custom width goes to the column set.
    void setColumnWidth(const QString &columnKey, double width);

    const std::optional<QString> &columnsCollectionKey() const { return m_columnsKey; }
    // The column set of the collection in view; null while none is selected
    // or the load has not ended.
    ai::ColumnSet *columnSet() const { return m_columnSet; }
    // Columns can be added, edited, resized or removed.
    bool columnsEditable() const { return m_columnSet && m_columnSet->isLoaded(); }
    std::vector<ai::ColumnPtr> customColumns() const;
    // The new column is added to the set (its values emptied) and stored.
    ai::ColumnPtr addColumn(ai::CustomColumn column);
    void deleteColumn(const QString &columnName);
    // Table Settings' Save: the set's columns whose name begins with "_" stay
    // in front, the listed ones follow in the given order, and the list is
    // stored (not awaited). The set is the one the dialog was opened for, so
    // an order never lands in another collection's list. Columns added while
    // the dialog was open keep their places at the end; removed ones are
    // skipped.
    void applyColumnOrder(ai::ColumnSet *set, const std::vector<ai::ColumnPtr> &ordered);
    // Writes one cell's text into its column and stores the list. False when
    // it failed ("Failed to save edit: " has been shown); a column that is
    // not there is nothing to do.
    bool saveCellEdit(const QString &itemKey, const QString &columnName, const QString &text);
    // Waits until the columns as they stand are stored; failures are shown
    // ("Unable to save data.") and not passed on.
    QCoro::Task<> saveCustomColumns();

    // --- Cells being filled -------------------------------------------------------
    const QHash<QString, QSet<QString>> &processingMarks() const { return m_processingMarks; }
    void setCellProcessing(const QString &itemKey, const QString &columnName, bool processing);
    // The same for one column's cells of many items, announced once.
    void setCellsProcessing(const QStringList &itemKeys, const QString &columnName, bool processing);
    void onAiRunsCancelled(bool cancelled);

    const std::optional<CellRef> &hoveredCell() const { return m_hoveredCell; }
    void setHoveredCell(const QString &itemKey, const QString &columnName, bool entering);
    const std::optional<CellRef> &activeEditorCell() const { return m_activeEditorCell; }
    void setActiveEditorCell(std::optional<CellRef> cell);
    // The cell whose prompt palette is open; it keeps its highlight meanwhile.
    const std::optional<CellRef> &paletteCell() const { return m_paletteCell; }
    void setPaletteCell(std::optional<CellRef> cell);

signals:
    void viewModeChanged();
    void sortChanged();
    void searchChanged(const QString &text);
    void pinnedColumnChanged();
    void widthsChanged();
    // Another column set is in view, or its load state changed.
    void columnSetChanged();
    void processingMarksChanged();
    // The hovered, edited or palette cell changed.
    void hoveredCellChanged();
    // The user edited this cell (the search counts its text from now on).
    void cellEdited(const QString &itemKey, const QString &columnName);

private:
    void onSelectionChanged();
    QCoro::Task<> loadColumns(QString collectionKey);
    // False when the store failed (shown).
    QCoro::Task<bool> storeSortPreference(QString preferenceKey, QString column, bool ascending);
    QString sortPreferenceKey() const;
    void showSaveFailure(const QString &message);

    ItemsTableServices m_services;
    ViewMode m_viewMode = ViewMode::comfortable;
    double m_expandedRowHeight = kDefaultExpandedRowHeight;
    bool m_viewModeChosen = false;
    bool m_rowHeightChosen = false;
    QString m_sortColumn = QStringLiteral("title");
    bool m_sortAscending = true;
    QString m_searchText;
    std::optional<QString> m_pinnedColumn;
    double m_titleWidth = 300.0;
    double m_authorWidth = 200.0;
    double m_sourcesWidth = 140.0;
    std::optional<QString> m_columnsKey;
    QPointer<ai::ColumnSet> m_columnSet;
    QHash<QString, QSet<QString>> m_processingMarks;
    std::optional<CellRef> m_hoveredCell;
    std::optional<CellRef> m_activeEditorCell;
    std::optional<CellRef> m_paletteCell;
};

} // namespace folvia::ui
