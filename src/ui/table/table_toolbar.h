// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include <ui/table/view_mode.h>

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

class TableSearchBar;
class ToolbarButton;
class ToolbarTitle;

// The bar above the items table: the folder icon and title of the
// collection on the left; the search bar, VIEW, TABLE, EXPORT, SYNC and
// ADD COLUMN on the right. SYNC runs the library's incremental sync itself
// (its spinner turns for at least 3 s) and then loads the rows again; the
// other buttons report to the page. The toolbar never asks for more width
// than it gets: where the labelled buttons do not fit, they fall back to
// their icons one by one from the left (ADD COLUMN last), the title elides,
// and an open search bar narrows before it would push a button out.
class TableToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumSyncMs = 3000;

    explicit TableToolbar(zotero::ZoteroLibraryState &library, QWidget *parent = nullptr);
    ~TableToolbar() override;

    void setTitle(const QString &title);
    QString title() const;
    void setFolderColor(QColor colour);
    void setViewMode(ViewMode mode);
    void setLeftInset(int inset);
    void setExportEnabled(bool enabled);
    void setTableSettingsEnabled(bool enabled);
    void setAddColumnEnabled(bool enabled);

    TableSearchBar *searchBar() const { return m_search; }
    ToolbarButton *button(const QString &name) const;
    bool isSyncing() const { return m_syncing; }

    QSize minimumSizeHint() const override;

    // SYNC's work: nothing while a sync runs.
    QCoro::Task<> syncLibrary();

signals:
    void viewModeCycled();
    void tableSettingsRequested();
    void exportRequested();
    void addColumnToggled();
    void searchChanged(const QString &text);
    // A secondary press on the folder icon, at that window position.
    void folderColorRequested(QPoint windowPos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setSyncing(bool syncing);
    // Chooses which buttons are compact and how wide the open search bar is.
    void fitToWidth();
    // The width of everything but the title's free room, with the first
    // `compacted` buttons compact.
    int widthNeeded(const std::array<int, 5> &labelled, int compacted, int titleWidth, int searchWidth) const;

    zotero::ZoteroLibraryState *m_library;
    QLabel *m_folder;
    ToolbarTitle *m_title;
    TableSearchBar *m_search;
    ToolbarButton *m_view;
    ToolbarButton *m_table;
    ToolbarButton *m_export;
    ToolbarButton *m_sync;
    ToolbarButton *m_addColumn;
    QTimer m_spin;
    qreal m_angle = 0;
    bool m_syncing = false;
};

} // namespace folvia::ui
