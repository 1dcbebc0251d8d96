// SPDX-License-Identifier: MIT
#include <ui/table/items_table.h>

#include <ui/table/column_header_menu.h>
#include <ui/table/column_menu_actions.h>
#include <ui/table/export_run_flow.h>
#include <ui/table/file_dialog_chooser.h>
#include <ui/table/frozen_pane_table.h>
#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_empty_states.h>
#include <ui/table/items_grid_view.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>
#include <ui/table/shimmer_clock.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_settings_dialog.h>
#include <ui/table/table_style.h>
#include <ui/table/table_toolbar.h>

#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/spinner.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ai/ai_column_run.h>
#include <ai/table_cells.h>

#include <zotero/zotero_library_state.h>

#include <export/export_request.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

using namespace table_style;

// Looks the colour up in the current palette at each call. A colour stored in a widget, as
// setTextColour does, stays as it was until it is set again, while paintEvent asks anew at each
// paint.
QColor tableColor(QStringView key, QRgb fallback = kThemeColorFallback)
{
    return currentPalette().color(key, QColor::fromRgba(fallback));
}

QLabel *plainLabel(const QString &text, int size, int weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that Qt does not take a text with markup-like characters for rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(appFont(size, weight));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setTextColour(QWidget *widget, QStringView key)
{
    // Works on a copy of the widget's palette and sets it back, so the other colour roles keep
    // their values.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tableColor(key));
    widget->setPalette(palette);
}

} // namespace

// The order of the steps matters. The state, the model, the proxy and the clock come first, since
// the delegate, the column menu and the pane table take references to them; the signals are
// connected next; the state starts last, so that whatever it emits already finds its handlers. A
// null surroundings argument is replaced by a default object, which is why the methods use
// m_surroundings without a test.
ItemsTable::ItemsTable(ItemsTableServices services, ai::TableCells *cells, ai::AiColumnRunner *runner,
                       std::unique_ptr<ItemsPageSurroundings> surroundings, QWidget *parent)
    : QWidget(parent),
      m_surroundings(surroundings ? std::move(surroundings) : std::make_unique<ItemsPageSurroundings>()),
      m_services(services)
{
    setObjectName(QStringLiteral("itemsTable"));
    m_state = new ItemsTableState(services, this);
    m_model = new ItemsTableModel(cells, this);
    m_proxy = new ItemsProxyModel(this);
    m_proxy->setItemsModel(m_model);
    m_clock = new ShimmerClock(this);
    m_delegate = new ItemCellDelegate(*m_model, *m_state, *m_clock, this);
    m_delegate->setIndexBadges(m_surroundings.get());
    m_columnMenu = new ColumnMenuActions(*m_model, *m_state, services.notifications, this);

    auto *column = new QVBoxLayout(this);
    // The one pixel on the left stays free of child widgets: paintEvent draws the border line
    // there.
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new TableToolbar(services.library, this);
    column->addWidget(m_toolbar);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // This page has to be added first: refreshChrome fetches it as widget(0), and shownView
    // reports it as "empty".
    m_stack->addWidget(new QWidget(m_stack)); // nothing to show yet
    m_table = new FrozenPaneTable(*m_model, *m_proxy, *m_state, *m_delegate, m_stack);
    m_stack->addWidget(m_table);
    m_noItems = new NoItemsView(m_stack);
    m_stack->addWidget(m_noItems);
    m_groupNotSynced = new GroupNotSyncedView(services.library, services.notifications, m_stack);
    m_stack->addWidget(m_groupNotSynced);

    // The banner while cells are being filled, and the button that brings
    // a collapsed sidebar back, both at the lower left corner.
    auto *banner = new GlassPanel(this);
    // The banner and the sidebar button are children of the page but not in its layout, so
    // placeFloating has to position them.
    banner->setObjectName(QStringLiteral("processingBanner"));
    banner->setPadding(QMargins(12, 8, 12, 8));
    {
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *spinner = new Spinner(content);
        spinner->setDiameter(16);
        spinner->setColor(tableColor(u"progressBar", kProgressFallback));
        QLabel *text = plainLabel(QStringLiteral("Processing column..."), 13, 500, content);
        setTextColour(text, color_key::text);
        row->addWidget(spinner);
        row->addWidget(text, 1);
        banner->setChild(content);
    }
    banner->setFixedSize(200, 40);
    banner->hide();
    m_banner = banner;
    auto *showSidebar = new IconButton(QStringLiteral("view_sidebar"), 22, this);
    showSidebar->setObjectName(QStringLiteral("showSidebarButton"));
    showSidebar->setColorKey(QString(color_key::text.toString()), QColor::fromRgba(kThemeColorFallback));
    showSidebar->setCursor(Qt::PointingHandCursor);
    showSidebar->setFixedSize(36, 36);
    // Slots connected directly have run by the time the emit returns, so refreshChrome then reads
    // the sidebar's new state and hides the button if the sidebar is expanded.
    connect(showSidebar, &QAbstractButton::clicked, this, [this] {
        emit sidebarToggleRequested();
        refreshChrome();
    });
    m_showSidebar = showSidebar;

    zotero::ZoteroLibraryState &library = services.library;
    connect(&library, &zotero::ZoteroLibraryState::itemsChanged, this, &ItemsTable::applyRows);
    connect(&library, &zotero::ZoteroLibraryState::statusChanged, this, &ItemsTable::refreshChrome);
    connect(&library, &zotero::ZoteroLibraryState::selectionChanged, this, [this] {
        m_toolbar->searchBar()->reset();
        refreshChrome();
    });
    // The model takes the new set before the panes lay out their columns; the other way round they
    // would be laid out for the old set.
    connect(m_state, &ItemsTableState::columnSetChanged, this, [this] {
        m_model->setColumnSet(m_state->columnSet());
        m_table->applyColumns();
        refreshChrome();
    });
    connect(m_state, &ItemsTableState::viewModeChanged, this, [this] {
        m_table->applyRowHeight();
        m_toolbar->setViewMode(m_state->viewMode());
    });
    connect(m_state, &ItemsTableState::sortChanged, this,
            [this] { m_proxy->setSortKey(m_state->sortColumn(), m_state->sortAscending()); });
    connect(m_state, &ItemsTableState::searchChanged, m_proxy, &ItemsProxyModel::setSearchText);
    connect(m_state, &ItemsTableState::pinnedColumnChanged, m_table, &FrozenPaneTable::applyColumns);
    connect(m_state, &ItemsTableState::cellEdited, m_proxy, &ItemsProxyModel::markEdited);
    connect(m_state, &ItemsTableState::processingMarksChanged, this, &ItemsTable::placeFloating);
    // One handler serves the hovered, the edited and the palette cell. Each is repainted where the
    // mark was and where it is now: when the pointer goes from cell A to cell B, the first call
    // repaints A, m_lastHovered becomes B, and the second call repaints B.
    connect(m_state, &ItemsTableState::hoveredCellChanged, this, [this] {
        m_table->repaintCell(m_lastHovered);
        m_lastHovered = m_state->hoveredCell();
        m_table->repaintCell(m_lastHovered);
        // The exchange stores the new cell and returns the old one for repainting. When the editor
        // on cell A closes, A is repainted without its mark and the stored cell becomes empty.
        m_table->repaintCell(std::exchange(m_lastMarked.first, m_state->activeEditorCell()));
        m_table->repaintCell(std::exchange(m_lastMarked.second, m_state->paletteCell()));
        m_table->repaintCell(m_state->activeEditorCell());
        m_table->repaintCell(m_state->paletteCell());
        // An editor opened from the keyboard gives the keys back to the table.
        if (!m_state->activeEditorCell() && std::exchange(m_refocusAfterEditor, false))
            m_table->focusBody();
    });
    // Each change to the number, order or titles of the columns leads to the same full layout by
    // applyColumns, so the panes need no handling per kind of change.
    connect(m_model, &QAbstractItemModel::columnsInserted, m_table, &FrozenPaneTable::applyColumns);
    connect(m_model, &QAbstractItemModel::columnsRemoved, m_table, &FrozenPaneTable::applyColumns);
    connect(m_model, &QAbstractItemModel::modelReset, m_table, &FrozenPaneTable::applyColumns);
    connect(m_model, &QAbstractItemModel::headerDataChanged, m_table, &FrozenPaneTable::applyColumns);
    // The signal tells of later changes only, so the present map is read once as well: cells
    // already being filled when the table is built start the clock too.
    if (cells) {
        connect(cells, &ai::TableCells::processingCellsChanged, this,
                [this](const ai::ProcessingMap &map) { m_clock->setRunning(!map.isEmpty()); });
        m_clock->setRunning(!cells->processingCells().isEmpty());
    }
    connect(m_clock, &ShimmerClock::tick, m_table, &FrozenPaneTable::repaintProcessingCells);
    if (runner)
        connect(runner, &ai::AiColumnRunner::batchCancellationChanged, m_state, &ItemsTableState::onAiRunsCancelled);

    connect(m_table, &FrozenPaneTable::editRequested, this, [this](const CellRef &cell, bool fromKeyboard) {
        // Set before the editor is asked for, because the request goes out synchronously and its
        // handlers may already change the editor cell. An edit started with the mouse overwrites
        // the flag with false, so the focus goes back only for the latest request from the
        // keyboard.
        m_refocusAfterEditor = fromKeyboard;
        openCellEditor(cell.itemKey, cell.columnName);
    });
    connect(m_table, &FrozenPaneTable::paletteRequested, this, &ItemsTable::promptPaletteRequested);
    connect(m_table, &FrozenPaneTable::itemViewRequested, this, &ItemsTable::itemViewRequested);
    connect(m_table, &FrozenPaneTable::columnMenuRequested, m_columnMenu, &ColumnMenuActions::showMenu);
    connect(m_columnMenu, &ColumnMenuActions::columnEditorRequested, this, &ItemsTable::columnEditorRequested);
    connectToolbar();

    m_state->start();
    // The connections above report later changes only; the rows, the row height and the sort as
    // they stand now are applied by hand once.
    applyRows();
    m_table->applyRowHeight();
    m_proxy->setSortKey(m_state->sortColumn(), m_state->sortAscending());
}

ItemsTable::~ItemsTable() = default;

void ItemsTable::connectToolbar()
{
    // The toolbar does not change its own mode: the state takes the next one, and viewModeChanged
    // brings it back to the toolbar and the row height.
    connect(m_toolbar, &TableToolbar::viewModeCycled, this,
            [this] { m_state->setViewMode(nextViewMode(m_state->viewMode())); });
    connect(m_toolbar, &TableToolbar::searchChanged, m_state, &ItemsTableState::setSearchText);
    connect(m_toolbar, &TableToolbar::tableSettingsRequested, this,
            [this] { platform::spawn(openTableSettings(), this, QStringLiteral("Error opening table settings: ")); });
    connect(m_toolbar, &TableToolbar::exportRequested, this,
            [this] { platform::spawn(exportTable(), this, QStringLiteral("Export failed: ")); });
    connect(m_toolbar, &TableToolbar::addColumnToggled, this, [this] {
        // The flag is turned before the signal, so a handler that asks aiPanelOpen() gets the new
        // value. A panel that closes by itself must report it through aiPanelClosed(), or the next
        // click would count as closing it again.
        m_aiPanelOpen = !m_aiPanelOpen;
        emit aiPanelToggled(m_aiPanelOpen);
    });
    connect(m_toolbar, &TableToolbar::folderColorRequested, this, &ItemsTable::folderColorPickerRequested);
}

QTableView *ItemsTable::mainView() const
{
    return m_table->body();
}

QTableView *ItemsTable::frozenView() const
{
    return m_table->frozenPane();
}

ItemsHeaderView *ItemsTable::mainHeader() const
{
    return m_table->bodyHeader();
}

ColumnHeaderMenu *ItemsTable::columnMenu() const
{
    return m_columnMenu->menu();
}

QString ItemsTable::shownView() const
{
    QWidget *current = m_stack->currentWidget();
    if (current == m_table)
        return QStringLiteral("table");
    if (current == m_groupNotSynced)
        return QStringLiteral("groupNotSynced");
    if (current == m_noItems)
        return QStringLiteral("noItems");
    return QStringLiteral("empty");
}

void ItemsTable::applyRows()
{
    // The rows go in first, since refreshChrome decides by the model's row count whether the
    // "noItems" page shows. When the library hands over the same list again, setRows returns at
    // once and only the surroundings of the table are refreshed.
    m_model->setRows(m_services.library.items());
    refreshChrome();
}

void ItemsTable::refreshFolderColor()
{
    const std::optional<zotero::CollectionSelection> selection = m_services.library.selection();
    m_toolbar->setFolderColor(selection ? m_surroundings->folderColorOf(selection->collectionKey)
                                        : QColor::fromRgba(kSystemBlue));
}

void ItemsTable::refreshChrome()
{
    zotero::ZoteroLibraryState &library = m_services.library;
    const std::optional<zotero::CollectionSelection> selection = library.selection();
    // The order of the tests decides the page. No collections and no groups give the blank page. A
    // selected group that is not fully synced comes before the row count, so with 0 rows it still
    // shows the sync page and not "noItems". While items are loading, 0 rows keep the table in
    // place.
    QWidget *show = m_table;
    if (library.collections().empty() && library.groups().empty()) {
        show = m_stack->widget(0);
    } else if (selection && selection->isGroup &&
               !library.fullySyncedGroupIds().contains(selection->libraryGroupId().value_or(QString()))) {
        show = m_groupNotSynced;
    } else if (!library.isLoadingItems() && m_model->rowCount() == 0) {
        show = m_noItems;
    }
    if (m_stack->currentWidget() != show)
        m_stack->setCurrentWidget(show);

    // Stays empty when nothing is selected or no collection entry has the selected key.
    // exportRequest later takes this title from the toolbar.
    QString title;
    if (selection) {
        for (const zotero::CollectionEntry &entry : library.collections()) {
            if (entry.key == selection->collectionKey) {
                title = entry.name;
                break;
            }
        }
    }
    m_toolbar->setTitle(title);
    refreshFolderColor();
    const bool sidebarExpanded = m_surroundings->isSidebarExpanded();
    m_toolbar->setLeftInset(sidebarExpanded ? 20 : 60);
    // Has to come before placeFloating, which reads the button's visibility to find the banner's
    // place.
    m_showSidebar->setVisible(!sidebarExpanded);
    // Adding columns and the table settings change the column set and so need an editable one; an
    // export only reads and stays enabled.
    const bool editable = m_state->columnsEditable();
    m_toolbar->setAddColumnEnabled(editable);
    m_toolbar->setTableSettingsEnabled(editable);
    m_toolbar->setExportEnabled(true);
    placeFloating();
}

void ItemsTable::placeFloating()
{
    m_banner->setVisible(!m_state->processingMarks().isEmpty());
    // Both widgets keep 16 pixels from the bottom. At a height of 600 the bottom is 584, so the 36
    // pixel button starts at y 548 and the 40 pixel banner at y 544. With the button visible the
    // banner starts at x 16 + 36 + 8 = 60, otherwise at 16.
    const int bottom = height() - 16;
    m_showSidebar->move(16, bottom - m_showSidebar->height());
    const int bannerX = m_showSidebar->isVisible() ? 16 + m_showSidebar->width() + 8 : 16;
    m_banner->move(bannerX, bottom - m_banner->height());
    // Both overlap the stacked pages, so they are lifted above their siblings.
    m_banner->raise();
    m_showSidebar->raise();
}

void ItemsTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The floating widgets hang on the bottom edge and no layout moves them, so each new size
    // needs a new placement.
    placeFloating();
}

void ItemsTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tableColor(color_key::background));
    painter.setPen(QPen(tableColor(color_key::mainBorder), 1));
    painter.drawLine(0, 0, 0, height());
}

QRect ItemsTable::cellRect(const QString &itemKey, const QString &columnName) const
{
    return m_table->cellRect(itemKey, columnName);
}

void ItemsTable::showColumnMenu(int column, QPoint windowPos)
{
    m_columnMenu->showMenu(column, windowPos);
}

QCoro::Task<> ItemsTable::handleColumnMenuAction(QString action, QString columnKey)
{
    // Hands on the task of the column menu without being a coroutine itself: who awaits the result
    // waits for the action itself.
    return m_columnMenu->run(std::move(action), std::move(columnKey));
}

void ItemsTable::openCellEditor(const QString &itemKey, const QString &columnName)
{
    const int row = m_model->rowOfItem(itemKey);
    const int column = m_model->columnOfKey(columnName);
    // An unknown column comes back as -1, so the one comparison turns away both unknown columns
    // and the fixed ones, which have no editable text.
    if (row < 0 || column < ItemsTableModel::kFixedColumns || itemKey.isEmpty())
        return;
    emit floatingEditorRequested(CellRef{itemKey, columnName}, m_model->cellText(row, column));
}

QCoro::Task<> ItemsTable::openTableSettings()
{
    if (!m_state->columnsEditable())
        co_return;
    TableSettingsActions actions;
    // The dialog's callbacks may run after the state is gone; the guarded pointer is then null and
    // they do nothing. The set is taken when the dialog opens, so the new order is handed over
    // together with the set it was made for, even if another collection is shown by then.
    QPointer<ItemsTableState> state(m_state);
    QPointer<ai::ColumnSet> set(m_state->columnSet());
    actions.applyColumnOrder = [state, set](std::vector<ai::ColumnPtr> ordered) {
        if (state)
            state->applyColumnOrder(set, ordered);
    };
    actions.saveRowHeight = [state](double height) {
        if (state)
            platform::spawn(state->saveExpandedRowHeight(height), state, QStringLiteral("Error saving row height: "));
    };
    const std::vector<ai::ColumnPtr> columns = m_state->customColumns();
    const double height = m_state->expandedRowHeight();
    auto showing = showTableSettingsDialog(this, columns, std::move(actions), height);
    co_await std::move(showing);
}

exporting::ExportRequest ItemsTable::exportRequest() const
{
    exporting::ExportRequest request;
    request.title = m_toolbar->title();
    // The column itself is handed over, not the shared pointer to it.
    for (const ai::ColumnPtr &column : m_state->customColumns())
        request.columns.push_back(*column);
    // These are row numbers of the model, not of the sorted view, so they go straight into rowAt:
    // a result of 2, 0, 1 puts the model's row 2 first in the export.
    const std::vector<int> rows = m_proxy->sortedSourceRows();
    request.items.reserve(rows.size());
    for (int row : rows)
        request.items.push_back(m_model->rowAt(row));
    const zotero::ZoteroLibraryState &library = m_services.library;
    const std::optional<QString> group = library.currentGroupId();
    // Kept as a flag of its own, because groupId falls back to an empty string when there is no
    // group.
    request.isGroup = group.has_value();
    request.groupId = group.value_or(QString());
    request.userId = library.userId();
    request.webLibraryAddress = m_services.webLibraryAddress;
    return request;
}

QCoro::Task<> ItemsTable::exportTable()
{
    // A chooser from the services takes precedence. Otherwise the file dialog is made at the first
    // export and kept in a member: later exports use it again, and it outlives this coroutine's
    // suspension, during which the export holds a reference to it.
    exporting::SaveFileChooser *chooser = m_services.saveChooser;
    if (!chooser) {
        if (!m_fileDialog)
            m_fileDialog = std::make_unique<FileDialogChooser>(this);
        chooser = m_fileDialog.get();
    }
    // The callback holds the store and not the page, and reads the user name only when the export
    // asks for it.
    storage::PreferencesStore *preferences = &m_services.preferences;
    ExportRunServices services{*chooser, m_services.clock ? *m_services.clock : platform::defaultClock(),
                               m_services.notifications, [preferences] { return readZoteroUsername(*preferences); }};
    // The request is built before the coroutine first suspends, so the row order is the one at the
    // start, whatever sort the user picks while the export runs.
    auto running = runExportAction(this, exportRequest(), std::move(services));
    co_await std::move(running);
}

} // namespace folvia::ui
