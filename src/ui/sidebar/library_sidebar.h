// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/folder_color_map.h>
#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/sidebar_row_delegate.h>
#include <ui/sidebar/sidebar_row_model.h>

#include <zotero/zotero_api_client.h>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

class SidebarBottomBar;
class SidebarState;
class SidebarTreeView;

// What the sidebar reports; the main window decides what follows.
struct LibrarySidebarActions {
    // The key whose open state is to flip.
    std::function<void(const QString &key)> onToggleExpanded;
    // A row was clicked: (collection key, false, none) for a personal
    // collection, (group id, true, none) for a group library and
    // (collection key, true, group id) for a collection inside a group.
    std::function<void(const QString &key, bool isGroup, std::optional<QString> groupId)> onSelect;
    // The settings dialog on its first tab.
    std::function<void()> showSettingsDialog;
};

// The left column of the main window: the personal library's collections
// under "My Library", the group libraries under "Group Libraries", and at the
// foot the "Settings" entry and the collapse button. It keeps no library
// data: it draws what setLibrary last gave it. Its own state (the group
// section's open flag, the hovered row and its folder-colour map) starts
// afresh with every new sidebar.
class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopBandHeight = 22;
    // At this width and below only the top band and the bottom bar show.
    static constexpr double kTreeMinWidth = 100;

    LibrarySidebar(SidebarState &sidebar, storage::PreferencesStore &preferences, LibrarySidebarActions actions,
                   QWidget *parent = nullptr);
    ~LibrarySidebar() override;

    // Shows these lists. The first call opens My Library when it is closed
    // (through onToggleExpanded), so that a new sidebar starts with it open.
    void setLibrary(const std::vector<zotero::CollectionEntry> &collections,
                    const std::vector<zotero::GroupEntry> &groups, const QSet<QString> &expandedKeys,
                    const QString &selectedKey);
    // Follows the width and open state of SidebarState.
    void applySidebarState();

    bool groupSectionOpen() const { return m_groupSectionOpen; }
    const FolderColorMap &folderColors() const { return m_folderColors; }
    // The stored colours have been read into this sidebar.
    bool folderColorsLoadedYet() const { return m_folderColorsLoaded; }
    bool isTreeShown() const;
    SidebarTreeView *treeView() const { return m_tree; }
    SidebarBottomBar *bottomBar() const { return m_bottomBar; }
    const SidebarRowModel &rowModel() const { return m_model; }
    // A row's rectangle in the sidebar's coordinates (empty when not shown).
    QRect rowRect(const QString &key) const;
    QRect headerRect(SidebarRowKind header) const;
    // The arrow's rectangle of the row or header in the sidebar's coordinates.
    QRect arrowRect(const QString &key) const;
    QRect headerArrowRect(SidebarRowKind header) const;
    FolderColorMenu *openColorMenu() const { return m_colorMenu; }

    // The folder colour menu for the key, its corner at windowPos.
    void showFolderColorMenu(const QString &key, QPoint windowPos);

signals:
    // The stored folder colours have been read into this sidebar.
    void folderColorsLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> loadFolderColors();
    void rebuildRows();
    void onArrowClicked(int row);
    void onRowClicked(int row);
    QRect toSidebar(const QRect &viewportRect) const;

    SidebarState *m_sidebar;
    storage::PreferencesStore *m_preferences;
    LibrarySidebarActions m_actions;

    std::vector<zotero::CollectionEntry> m_collections;
    std::vector<zotero::GroupEntry> m_groups;
    QSet<QString> m_expandedKeys;
    bool m_hasLibrary = false;

    bool m_groupSectionOpen = true;
    FolderColorMap m_folderColors;
    bool m_folderColorsLoaded = false;
    SidebarPaintState m_paintState;
    SidebarRowModel m_model;
    SidebarTreeView *m_tree;
    SidebarBottomBar *m_bottomBar;
    QPointer<FolderColorMenu> m_colorMenu;
};

} // namespace folvia::ui
