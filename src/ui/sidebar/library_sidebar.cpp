// SPDX-License-Identifier: MIT
#include <ui/sidebar/library_sidebar.h>

#include <ui/sidebar/sidebar_state.h>
#include <ui/sidebar/folder_color_menu.h>
#include <ui/sidebar/folder_color_store.h>
#include <ui/sidebar/sidebar_bottom_bar.h>
#include <ui/sidebar/sidebar_tree_view.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/palette.h>

#include <platform/async.h>

#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

// Connects the sidebar's tree, bottom bar and colour menu with the application's state.
// setLibrary() caches the lists it is given and rebuildRows() turns them into the model's rows;
// clicks come back as row numbers, are looked up in the model and leave through m_actions. Which
// keys are expanded is decided by the caller, except for the group section, whose open flag lives
// here. Folder colours are kept in m_folderColors for painting, filled once by a coroutine and
// exchanged with SidebarState in both directions.
LibrarySidebar::LibrarySidebar(SidebarState &sidebar, storage::PreferencesStore &preferences,
                               LibrarySidebarActions actions, QWidget *parent)
    : QWidget(parent), m_sidebar(&sidebar), m_preferences(&preferences), m_actions(std::move(actions)), m_model(this)
{
    setObjectName(QStringLiteral("librarySidebar"));
    setAttribute(Qt::WA_Hover);
    // The paint state points at the map itself, so a changed colour needs only a repaint of the
    // viewport.
    m_paintState.folderColors = &m_folderColors;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kTopBandHeight);
    m_tree = new SidebarTreeView(m_model, m_paintState, this);
    column->addWidget(m_tree, 1);
    // Has no effect beside the tree, whose stretch is 1. When the tree is hidden, this takes the
    // free height and keeps the bottom bar at the bottom.
    column->addStretch(0);
    m_bottomBar = new SidebarBottomBar(this);
    column->addWidget(m_bottomBar);

    connect(m_tree, &SidebarTreeView::arrowClicked, this, &LibrarySidebar::onArrowClicked);
    connect(m_tree, &SidebarTreeView::rowClicked, this, &LibrarySidebar::onRowClicked);
    connect(m_tree, &SidebarTreeView::rowMenuRequested, this,
            [this](int row, QPoint windowPos) { showFolderColorMenu(m_model.rowAt(row).key, windowPos); });
    connect(m_bottomBar, &SidebarBottomBar::settingsClicked, this, [this] {
        if (m_actions.showSettingsDialog)
            m_actions.showSettingsDialog();
    });
    connect(m_bottomBar, &SidebarBottomBar::toggleClicked, this, [this] { m_sidebar->toggleSidebar(); });
    // A colour picked elsewhere (the items page's folder icon) shows here too.
    connect(m_sidebar, &SidebarState::folderColorChanged, this, [this](const QString &key, QRgb color) {
        // Stops a colour this sidebar already has, such as its own pick coming back from
        // SidebarState, from causing another repaint. A key without a colour gives an empty
        // optional, which never equals a colour, so it is added.
        if (m_folderColors.value(key) == std::optional<QRgb>(color))
            return;
        m_folderColors.set(key, color);
        m_tree->viewport()->update();
    });

    applySidebarState();
    platform::spawn(loadFolderColors(), this, QStringLiteral("Error loading folder colors: "));
}

LibrarySidebar::~LibrarySidebar()
{
    // The menu is opened on the overlay host, not as a child of this widget, so it would not go
    // away with the sidebar by itself.
    if (m_colorMenu)
        m_colorMenu->close();
}

void LibrarySidebar::setLibrary(const std::vector<zotero::CollectionEntry> &collections,
                                const std::vector<zotero::GroupEntry> &groups, const QSet<QString> &expandedKeys,
                                const QString &selectedKey)
{
    // The library reports a change every few items while it indexes, mostly
    // with the same lists; then only the selection can have moved.
    const bool sameLists =
        m_hasLibrary && collections == m_collections && groups == m_groups && expandedKeys == m_expandedKeys;
    const QString root = QString::fromLatin1(kLibraryRootKey);
    // Asks for the library root to be opened on the first call only, so a later collapse by the
    // user stays. The key set is not changed here; the caller answers with a new set.
    if (!m_hasLibrary && !expandedKeys.contains(root) && m_actions.onToggleExpanded)
        m_actions.onToggleExpanded(root);
    // Set after the tests above, which need to recognise the first call: empty lists would equal
    // the still empty cached ones, and the rows would never be built.
    m_hasLibrary = true;
    // Handled before the early return, because the selection can change while the lists stay the
    // same. It needs a repaint but no new rows.
    if (m_paintState.selectedKey != selectedKey) {
        m_paintState.selectedKey = selectedKey;
        m_tree->viewport()->update();
    }
    if (sameLists)
        return;
    m_collections = collections;
    m_groups = groups;
    m_expandedKeys = expandedKeys;
    rebuildRows();
}

void LibrarySidebar::rebuildRows()
{
    m_model.setRows(buildVisibleRows(m_collections, m_groups, m_expandedKeys, m_groupSectionOpen));
}

void LibrarySidebar::applySidebarState()
{
    const bool showTree = m_sidebar->sidebarWidth() > kTreeMinWidth;
    // isHidden() tells whether the tree itself was hidden, whatever its parents do, whereas
    // isVisible() would be false until the window is shown. The two values being equal means the
    // tree is in the wrong state.
    if (m_tree->isHidden() == showTree)
        m_tree->setVisible(showTree);
}

bool LibrarySidebar::isTreeShown() const
{
    return !m_tree->isHidden();
}

void LibrarySidebar::onArrowClicked(int row)
{
    const SidebarRow &r = m_model.rowAt(row);
    if (r.kind == SidebarRowKind::GroupHeader) {
        // The group section is toggled and rebuilt right here; other rows go to the caller, whose
        // new key set comes back through setLibrary().
        m_groupSectionOpen = !m_groupSectionOpen;
        rebuildRows();
        return;
    }
    if (m_actions.onToggleExpanded)
        m_actions.onToggleExpanded(r.key);
}

void LibrarySidebar::onRowClicked(int row)
{
    // Copied, because onSelect may lead to a setLibrary() call that replaces the model's rows
    // while the key is still in use.
    const SidebarRow r = m_model.rowAt(row);
    if (!m_actions.onSelect)
        return;
    switch (r.kind) {
    case SidebarRowKind::Collection:
        m_actions.onSelect(r.key, false, std::nullopt);
        break;
    case SidebarRowKind::Group:
        m_actions.onSelect(r.key, true, std::nullopt);
        break;
    case SidebarRowKind::GroupCollection:
        // A collection inside a group is passed with its group's id as well; for a group row the
        // key alone is enough.
        m_actions.onSelect(r.key, true, r.groupId);
        break;
    case SidebarRowKind::LibraryHeader:
    case SidebarRowKind::GroupHeader:
        break;
    }
}

QCoro::Task<> LibrarySidebar::loadFolderColors()
{
    // The sidebar can be destroyed while the reading waits, so no member may be touched after the
    // wait until this pointer has been tested.
    QPointer<LibrarySidebar> self(this);
    auto reading = readFolderColors(*m_preferences);
    const std::vector<ParsedFolderColor> colors = co_await std::move(reading);
    if (!self)
        co_return;
    m_folderColors.clear();
    for (const ParsedFolderColor &entry : colors) {
        // Set here first, so that when SidebarState announces the colour on the next line, the
        // handler finds it already present and returns.
        m_folderColors.set(entry.key, entry.color);
        m_sidebar->setFolderColor(entry.key, entry.color);
    }
    m_folderColorsLoaded = true;
    m_tree->viewport()->update();
    emit folderColorsLoaded();
}

void LibrarySidebar::showFolderColorMenu(const QString &key, QPoint windowPos)
{
    // Keeps at most one menu open: a request for another row replaces the earlier menu.
    if (m_colorMenu)
        m_colorMenu->close();
    // For a folder without a colour the value is empty, and the panel marks no swatch.
    m_colorMenu = FolderColorMenu::open(this, windowPos, m_folderColors.value(key));
    // key is captured as a copy, since the menu outlives this call and the parameter is only a
    // reference.
    connect(m_colorMenu, &FolderColorMenu::colorChosen, this, [this, key](QRgb color) {
        // The map and the repaint come before the saving, so the new colour shows without waiting
        // for the write.
        m_folderColors.set(key, color);
        m_tree->viewport()->update();
        // The context given is m_sidebar, not this widget: the task works on the preferences and
        // SidebarState alone.
        platform::spawn(saveFolderColors(*m_preferences, *m_sidebar, key, color), m_sidebar,
                        QStringLiteral("Error saving folder colors: "));
    });
}

QRect LibrarySidebar::toSidebar(const QRect &viewportRect) const
{
    // An empty rectangle is returned as such; mapping it would give it a position and make it look
    // like a real place. A hidden tree likewise shows no rows to point at.
    if (viewportRect.isEmpty() || !isTreeShown())
        return {};
    return QRect(m_tree->viewport()->mapTo(this, viewportRect.topLeft()), viewportRect.size());
}

QRect LibrarySidebar::rowRect(const QString &key) const
{
    return toSidebar(m_tree->rowRect(m_model.findEntryRow(key)));
}

QRect LibrarySidebar::headerRect(SidebarRowKind header) const
{
    const QString key = header == SidebarRowKind::LibraryHeader ? QString::fromLatin1(kLibraryRootKey) : QString();
    return toSidebar(m_tree->rowRect(m_model.findRow(header, key)));
}

QRect LibrarySidebar::arrowRect(const QString &key) const
{
    return toSidebar(m_tree->arrowRect(m_model.findEntryRow(key)));
}

QRect LibrarySidebar::headerArrowRect(SidebarRowKind header) const
{
    const QString key = header == SidebarRowKind::LibraryHeader ? QString::fromLatin1(kLibraryRootKey) : QString();
    return toSidebar(m_tree->arrowRect(m_model.findRow(header, key)));
}

void LibrarySidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(color_key::sideBarBackground));
}

void LibrarySidebar::enterEvent(QEnterEvent *event)
{
    m_sidebar->setSidebarHovered(true);
    QWidget::enterEvent(event);
}

void LibrarySidebar::leaveEvent(QEvent *event)
{
    m_sidebar->setSidebarHovered(false);
    QWidget::leaveEvent(event);
}

void LibrarySidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can go with a sidebar width that crosses kTreeMinWidth, so the tree's visibility is
    // decided again. The width compared is the one in SidebarState, not this widget's.
    applySidebarState();
}

} // namespace folvia::ui
