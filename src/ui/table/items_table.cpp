// SPDX-License-Identifier: MIT
#include <ui/table/items_table.h>

#include <ui/table/cell_editor_overlay.h>
#include <ui/table/column_header_menu.h>
#include <ui/table/export_run_flow.h>
#include <ui/table/file_dialog_chooser.h>
#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_grid_view.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>
#include <ui/table/shimmer_clock.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_settings_dialog.h>
#include <ui/table/table_style.h>
#include <ui/table/table_toolbar.h>

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/icon_button.h>
#include <ui/controls/plain_tooltip.h>
#include <ui/controls/spinner.h>
#include <ui/controls/themed_button.h>
#include <ui/theme/color_keys.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

#include <ai/ai_column_run.h>
#include <ai/table_cells.h>

#include <zotero/zotero_library_state.h>

#include <export/export_request.h>

#include <storage/notification_manager.h>

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace folvia::ui {

namespace {

using namespace table_style;

// How far past the far right the body is asked to go for a new column; the
// scroll bar stops it at its end.
constexpr int kScrollBeyondEnd = 200;

QColor tableColor(QStringView key, QRgb fallback = kThemeColorFallback)
{
    return currentPalette().color(key, QColor::fromRgba(fallback));
}

QLabel *plainLabel(const QString &text, int size, int weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(appFont(size, weight));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setTextColour(QWidget *widget, QStringView key)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tableColor(key));
    widget->setPalette(palette);
}

} // namespace

ItemsTable::ItemsTable(ItemsTableServices services, ai::TableCells *cells, ai::AiColumnRunner *runner,
                       ItemsPageHooks hooks, QWidget *parent)
    : QWidget(parent), m_hooks(std::move(hooks)), m_services(services), m_cells(cells)
{
    setObjectName(QStringLiteral("itemsTable"));
    m_state = new ItemsTableState(services, this);
    m_model = new ItemsTableModel(cells, this);
    m_proxy = new ItemsProxyModel(this);
    m_proxy->setItemsModel(m_model);
    m_clock = new ShimmerClock(this);
    m_delegate = new ItemCellDelegate(*m_model, *m_state, *m_clock, this);
    m_delegate->setIndexBadges(m_hooks.indexBadgeOf);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new TableToolbar(services.library, this);
    column->addWidget(m_toolbar);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_stack->addWidget(new QWidget(m_stack)); // nothing to show yet
    buildViews();

    m_noItems = new QLabel(m_stack);
    {
        auto *box = new QWidget(m_stack);
        box->setObjectName(QStringLiteral("noItemsView"));
        auto *lines = new QVBoxLayout(box);
        lines->addStretch(1);
        auto *icon = new QLabel(box);
        icon->setFont(iconFont(48));
        icon->setText(QStringLiteral("search"));
        icon->setAlignment(Qt::AlignCenter);
        setTextColour(icon, color_key::grayText);
        m_noItems = plainLabel(QStringLiteral("No items found"), 16, 500, box);
        setTextColour(m_noItems, color_key::grayText);
        lines->addWidget(icon);
        lines->addWidget(m_noItems);
        lines->addStretch(1);
        m_stack->addWidget(box);
    }
    {
        m_groupNotSynced = new QWidget(m_stack);
        m_groupNotSynced->setObjectName(QStringLiteral("groupNotSyncedView"));
        auto *lines = new QVBoxLayout(m_groupNotSynced);
        lines->addStretch(1);
        auto *icon = new QLabel(m_groupNotSynced);
        icon->setFont(iconFont(48));
        icon->setText(QStringLiteral("cloud_sync"));
        icon->setAlignment(Qt::AlignCenter);
        setTextColour(icon, color_key::grayText);
        QLabel *text = plainLabel(QStringLiteral("This group is not synced yet."), 16, 500, m_groupNotSynced);
        setTextColour(text, color_key::text);
        ThemedButton *sync = primaryButton(
            QStringLiteral("Sync now"),
            [this] {
                zotero::ZoteroLibraryState &library = m_services.library;
                const QString groupId =
                    library.selection()
                        ? library.selection()->libraryGroupId().value_or(library.selection()->collectionKey)
                        : QString();
                QPointer<ItemsTable> self(this);
                auto run = [](zotero::ZoteroLibraryState &state, QString id, QPointer<ItemsTable> page,
                              storage::NotificationManager &notifications) -> QCoro::Task<> {
                    try {
                        auto indexing = state.indexFullLibrary(true, id);
                        co_await std::move(indexing);
                    } catch (...) {
                        const std::exception_ptr error = std::current_exception();
                        if (page)
                            notifications.show(QStringLiteral("Failed to sync group: ") + platform::printable(error),
                                               storage::NotificationType::error);
                    }
                };
                platform::spawn(run(library, groupId, self, m_services.notifications), this,
                                QStringLiteral("Failed to sync group: "));
            },
            m_groupNotSynced);
        sync->setObjectName(QStringLiteral("syncGroupNow"));
        lines->addWidget(icon);
        lines->addWidget(text);
        auto *buttonRow = new QHBoxLayout;
        buttonRow->addStretch(1);
        buttonRow->addWidget(sync);
        buttonRow->addStretch(1);
        lines->addLayout(buttonRow);
        lines->addStretch(1);
        m_stack->addWidget(m_groupNotSynced);
    }

    // The banner while cells are being filled, and the button that brings
    // a collapsed sidebar back, both at the lower left corner.
    auto *banner = new GlassPanel(this);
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
    connect(showSidebar, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.toggleSidebar)
            m_hooks.toggleSidebar();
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
    connect(m_state, &ItemsTableState::columnSetChanged, this, [this] {
        m_model->setColumnSet(m_state->columnSet());
        applyColumns();
        refreshChrome();
    });
    connect(m_state, &ItemsTableState::viewModeChanged, this, [this] {
        applyRowHeight();
        m_toolbar->setViewMode(m_state->viewMode());
    });
    connect(m_state, &ItemsTableState::sortChanged, this, &ItemsTable::applySort);
    connect(m_state, &ItemsTableState::searchChanged, m_proxy, &ItemsProxyModel::setSearchText);
    connect(m_state, &ItemsTableState::pinnedColumnChanged, this, &ItemsTable::applyColumns);
    connect(m_state, &ItemsTableState::cellEdited, m_proxy, &ItemsProxyModel::markEdited);
    connect(m_state, &ItemsTableState::processingMarksChanged, this, &ItemsTable::placeFloating);
    connect(m_state, &ItemsTableState::hoveredCellChanged, this, [this] {
        repaintCell(m_lastHovered);
        m_lastHovered = m_state->hoveredCell();
        repaintCell(m_lastHovered);
        repaintCell(std::exchange(m_lastMarked.first, m_state->activeEditorCell()));
        repaintCell(std::exchange(m_lastMarked.second, m_state->paletteCell()));
        repaintCell(m_state->activeEditorCell());
        repaintCell(m_state->paletteCell());
        // An editor opened from the keyboard gives the keys back to the table.
        if (!m_state->activeEditorCell() && std::exchange(m_refocusAfterEditor, false))
            m_main->setFocus(Qt::OtherFocusReason);
    });
    connect(m_model, &QAbstractItemModel::columnsInserted, this, &ItemsTable::applyColumns);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, &ItemsTable::applyColumns);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ItemsTable::applyColumns);
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, &ItemsTable::applyColumns);
    if (cells) {
        connect(cells, &ai::TableCells::processingCellsChanged, this,
                [this](const ai::ProcessingMap &map) { m_clock->setRunning(!map.isEmpty()); });
        m_clock->setRunning(!cells->processingCells().isEmpty());
    }
    connect(m_clock, &ShimmerClock::tick, this, &ItemsTable::onShimmerTick);
    if (runner)
        connect(runner, &ai::AiColumnRunner::batchCancellationChanged, m_state, &ItemsTableState::onAiRunsCancelled);

    connect(m_toolbar, &TableToolbar::viewModeCycled, this,
            [this] { m_state->setViewMode(nextViewMode(m_state->viewMode())); });
    connect(m_toolbar, &TableToolbar::searchChanged, m_state, &ItemsTableState::setSearchText);
    connect(m_toolbar, &TableToolbar::tableSettingsRequested, this,
            [this] { platform::spawn(openTableSettings(), this, QStringLiteral("Error opening table settings: ")); });
    connect(m_toolbar, &TableToolbar::exportRequested, this,
            [this] { platform::spawn(exportTable(), this, QStringLiteral("Export failed: ")); });
    connect(m_toolbar, &TableToolbar::addColumnToggled, this, [this] {
        m_aiPanelOpen = !m_aiPanelOpen;
        if (m_hooks.toggleAiPanel)
            m_hooks.toggleAiPanel(m_aiPanelOpen);
    });
    connect(m_toolbar, &TableToolbar::folderColorRequested, this, [this](QPoint windowPos) {
        if (m_hooks.openFolderColorPicker)
            m_hooks.openFolderColorPicker(this, windowPos);
    });

    m_state->start();
    applyRows();
    applyRowHeight();
    applySort();
}

ItemsTable::~ItemsTable()
{
    if (m_menu)
        m_menu->close();
    if (m_editor)
        m_editor->close();
}

void ItemsTable::buildViews()
{
    m_tableArea = new QWidget(m_stack);
    m_tableArea->setObjectName(QStringLiteral("tableArea"));
    auto *row = new QHBoxLayout(m_tableArea);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_frozen = new ItemsGridView(m_tableArea);
    m_frozen->setObjectName(QStringLiteral("frozenPane"));
    m_frozenHeader = new ItemsHeaderView(*m_model, m_frozen);
    m_frozen->setHorizontalHeader(m_frozenHeader);
    m_main = new ItemsGridView(m_tableArea);
    m_main->setObjectName(QStringLiteral("mainPane"));
    m_mainHeader = new ItemsHeaderView(*m_model, m_main);
    m_main->setHorizontalHeader(m_mainHeader);
    for (ItemsGridView *view : {m_frozen, m_main}) {
        view->setModel(m_proxy);
        connect(view, &ItemsGridView::editRequested, this, [this](const QModelIndex &index) {
            if (!index.data(ItemsTableModel::IsCustomRole).toBool())
                return;
            m_refocusAfterEditor = true;
            openCellEditor(index.data(ItemsTableModel::ItemKeyRole).toString(),
                           index.data(ItemsTableModel::ColumnKeyRole).toString());
        });
        connect(view, &ItemsGridView::menuRequested, this, [this](const QModelIndex &index, QPoint windowPos) {
            if (index.data(ItemsTableModel::IsCustomRole).toBool() && m_hooks.openPromptPalette)
                m_hooks.openPromptPalette(CellRef{index.data(ItemsTableModel::ItemKeyRole).toString(),
                                                  index.data(ItemsTableModel::ColumnKeyRole).toString()},
                                          windowPos);
        });
        connect(view, &ItemsGridView::focusChanged, this, &ItemsTable::updateKeyboardCell);
        view->setItemDelegate(m_delegate);
        view->viewport()->installEventFilter(this);
        auto *header = static_cast<ItemsHeaderView *>(view->horizontalHeader());
        header->setPinnedTest([this](const QString &label) { return m_state->pinnedColumn() == label; });
        connect(header, &ItemsHeaderView::menuRequested, this,
                [this](int logical, QPoint globalPos) { showColumnMenu(logical, window()->mapFromGlobal(globalPos)); });
        connect(header, &ItemsHeaderView::pinToggled, this,
                [this](int logical) { m_state->togglePin(m_model->headerData(logical, Qt::Horizontal).toString()); });
        connect(header, &ItemsHeaderView::resizeFinished, this, [this](int logical, int size) {
            m_state->setColumnWidth(m_model->columnKey(logical), size);
            applyColumns();
            platform::spawn(m_state->saveCustomColumns(), this, QStringLiteral("Error saving custom columns: "));
        });
    }
    m_frozen->setSelectionModel(m_main->selectionModel());
    connect(m_main->selectionModel(), &QItemSelectionModel::currentChanged, this, &ItemsTable::updateKeyboardCell);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &ItemsTable::updateKeyboardCell);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &ItemsTable::updateKeyboardCell);
    // The pinned column is the frozen pane's only one: the keys cross over.
    connect(m_main, &ItemsGridView::leftEdgeReached, this, [this] {
        if (!m_frozen->isVisible())
            return;
        const std::optional<QString> &pinned = m_state->pinnedColumn();
        const int column = pinned ? m_model->columnOfKey(pinned->toLower()) : -1;
        if (column >= 0)
            m_frozen->setCurrentIndex(m_proxy->index(m_main->currentIndex().row(), column));
        m_frozen->setFocus(Qt::OtherFocusReason);
    });
    connect(m_frozen, &ItemsGridView::rightEdgeReached, this, [this] {
        const int row = m_frozen->currentIndex().row();
        for (int column = 0; column < m_proxy->columnCount(); ++column) {
            if (!m_main->isColumnHidden(column)) {
                m_main->setCurrentIndex(m_proxy->index(row, column));
                break;
            }
        }
        m_main->setFocus(Qt::OtherFocusReason);
    });
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_main->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_main->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_frozen->setStyleSheet(QStringLiteral("QTableView#frozenPane { border-right: 1px solid %1; }")
                                .arg(tableColor(color_key::mainBorder).name(QColor::HexArgb)));
    // Scrolling either list moves the other.
    connect(m_main->verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), [this](int value) {
        if (m_frozen->verticalScrollBar()->value() != value)
            m_frozen->verticalScrollBar()->setValue(value);
    });
    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, m_main->verticalScrollBar(), [this](int value) {
        if (m_main->verticalScrollBar()->value() != value)
            m_main->verticalScrollBar()->setValue(value);
    });
    row->addWidget(m_frozen);
    row->addWidget(m_main, 1);
    m_frozen->hide();
    m_stack->addWidget(m_tableArea);
}

ColumnHeaderMenu *ItemsTable::columnMenu() const
{
    return m_menu;
}

CellEditorOverlay *ItemsTable::cellEditor() const
{
    return m_editor;
}

QString ItemsTable::shownView() const
{
    QWidget *current = m_stack->currentWidget();
    if (current == m_tableArea)
        return QStringLiteral("table");
    if (current == m_groupNotSynced)
        return QStringLiteral("groupNotSynced");
    if (current && current->objectName() == QLatin1String("noItemsView"))
        return QStringLiteral("noItems");
    return QStringLiteral("empty");
}

void ItemsTable::applyRows()
{
    m_model->setRows(m_services.library.items());
    refreshChrome();
}

void ItemsTable::applyColumns()
{
    const std::optional<QString> &pinned = m_state->pinnedColumn();
    const int pinnedColumn = pinned ? m_model->columnOfKey(pinned->toLower()) : -1;
    const int columns = m_model->columnCount();
    for (int c = 0; c < columns; ++c) {
        const int width = static_cast<int>(m_state->columnWidth(m_model->columnKey(c)));
        if (m_mainHeader->sectionSize(c) != width)
            m_mainHeader->resizeSection(c, width);
        if (m_frozenHeader->sectionSize(c) != width)
            m_frozenHeader->resizeSection(c, width);
        m_main->setColumnHidden(c, c == pinnedColumn);
        m_frozen->setColumnHidden(c, c != pinnedColumn);
    }
    m_frozen->setVisible(pinnedColumn >= 0);
    if (pinnedColumn >= 0)
        m_frozen->setFixedWidth(static_cast<int>(m_state->columnWidth(m_model->columnKey(pinnedColumn))) + 1);
    m_mainHeader->viewport()->update();
    m_frozenHeader->viewport()->update();
}

void ItemsTable::applyRowHeight()
{
    const int height = m_state->rowMetrics().height;
    for (QTableView *view : {m_main, m_frozen}) {
        view->verticalHeader()->setMinimumSectionSize(std::min(20, height));
        view->verticalHeader()->setDefaultSectionSize(height);
        view->verticalScrollBar()->setSingleStep(std::max(20, height / 2));
    }
    m_main->viewport()->update();
    m_frozen->viewport()->update();
}

void ItemsTable::applySort()
{
    m_proxy->setSortKey(m_state->sortColumn(), m_state->sortAscending());
}

void ItemsTable::refreshChrome()
{
    zotero::ZoteroLibraryState &library = m_services.library;
    const std::optional<zotero::CollectionSelection> selection = library.selection();
    QWidget *show = m_tableArea;
    if (library.collections().empty() && library.groups().empty()) {
        show = m_stack->widget(0);
    } else if (selection && selection->isGroup &&
               !library.fullySyncedGroupIds().contains(selection->libraryGroupId().value_or(QString()))) {
        show = m_groupNotSynced;
    } else if (!library.isLoadingItems() && m_model->rowCount() == 0) {
        show = m_noItems->parentWidget();
    }
    if (m_stack->currentWidget() != show)
        m_stack->setCurrentWidget(show);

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
    m_toolbar->setFolderColor(m_hooks.folderColorOf && selection ? m_hooks.folderColorOf(selection->collectionKey)
                                                                 : QColor::fromRgba(kSystemBlue));
    const bool sidebarExpanded = !m_hooks.isSidebarExpanded || m_hooks.isSidebarExpanded();
    m_toolbar->setLeftInset(sidebarExpanded ? 20 : 60);
    m_showSidebar->setVisible(!sidebarExpanded);
    const bool editable = m_state->columnsEditable();
    m_toolbar->setAddColumnEnabled(editable);
    m_toolbar->setTableSettingsEnabled(editable);
    m_toolbar->setExportEnabled(true);
    placeFloating();
}

void ItemsTable::placeFloating()
{
    m_banner->setVisible(!m_state->processingMarks().isEmpty());
    const int bottom = height() - 16;
    m_showSidebar->move(16, bottom - m_showSidebar->height());
    const int bannerX = m_showSidebar->isVisible() ? 16 + m_showSidebar->width() + 8 : 16;
    m_banner->move(bannerX, bottom - m_banner->height());
    m_banner->raise();
    m_showSidebar->raise();
}

void ItemsTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloating();
}

void ItemsTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tableColor(color_key::background));
    painter.setPen(QPen(tableColor(color_key::mainBorder), 1));
    painter.drawLine(0, 0, 0, height());
}

void ItemsTable::onShimmerTick()
{
    const QRect visible = m_main->viewport()->rect();
    for (const auto &[row, column] : m_model->processingCells()) {
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, column));
        if (!index.isValid())
            continue;
        const QRect rect = m_main->visualRect(index);
        if (rect.intersects(visible))
            m_main->viewport()->update(rect);
    }
}

QRect ItemsTable::cellRect(const QString &itemKey, const QString &columnName) const
{
    const int row = m_model->rowOfItem(itemKey);
    const int column = m_model->columnOfKey(columnName);
    if (row < 0 || column < 0)
        return {};
    const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, column));
    return index.isValid() ? m_main->visualRect(index) : QRect();
}

void ItemsTable::updateKeyboardCell()
{
    const bool focused = m_main->hasFocus() || m_frozen->hasFocus();
    const QModelIndex current = focused ? m_main->currentIndex() : QModelIndex();
    if (!m_delegate->setKeyboardCell(current.row(), current.column()))
        return;
    m_main->viewport()->update();
    m_frozen->viewport()->update();
}

void ItemsTable::repaintCell(const std::optional<CellRef> &cell)
{
    if (!cell)
        return;
    const QRect rect = cellRect(cell->itemKey, cell->columnName);
    if (rect.isValid())
        m_main->viewport()->update(rect);
}

bool ItemsTable::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        QTableView *view = watched == m_main->viewport()     ? m_main
                           : watched == m_frozen->viewport() ? m_frozen
                                                             : nullptr;
        if (view && showCellToolTip(view, event))
            return true;
    }
    if (watched == m_main->viewport())
        handleViewportMouse(m_main, event);
    else if (watched == m_frozen->viewport())
        handleViewportMouse(m_frozen, event);
    return QWidget::eventFilter(watched, event);
}

namespace {

bool isSourcesCell(const QModelIndex &index)
{
    return index.isValid() && !index.data(ItemsTableModel::IsCustomRole).toBool() &&
           index.data(ItemsTableModel::ColumnKeyRole).toString() == QLatin1String("notes");
}

bool isTitleCell(const QModelIndex &index)
{
    return index.isValid() && !index.data(ItemsTableModel::IsCustomRole).toBool() &&
           index.data(ItemsTableModel::ColumnKeyRole).toString() == QLatin1String("title");
}

} // namespace

bool ItemsTable::showCellToolTip(QTableView *view, QEvent *event)
{
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = view->indexAt(help->pos());
    const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();
    const int row = m_model->rowOfItem(itemKey);
    if (row < 0)
        return false;
    const QRect cell = view->visualRect(index);
    const int inset = m_state->rowMetrics().inset;
    QString tip;
    QRect area;
    if (isSourcesCell(index)) {
        for (const ItemCellDelegate::SourceEntry &entry :
             ItemCellDelegate::sourceEntries(m_model->rowAt(row), cell, inset)) {
            if (entry.rect.contains(help->pos())) {
                tip = entry.toolTip;
                area = entry.rect;
            }
        }
    } else if (isTitleCell(index) && m_hooks.indexBadgeOf) {
        const QRect badge = ItemCellDelegate::badgeRect(cell, inset);
        if (badge.contains(help->pos())) {
            tip = indexBadgeToolTip(m_hooks.indexBadgeOf(itemKey, ItemCellDelegate::hasSources(m_model->rowAt(row))));
            area = badge;
        }
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(help->globalPos(), plainToolTip(tip), view->viewport(), area);
    return true;
}

void ItemsTable::setHoveredSources(const QString &itemKey)
{
    if (m_hoveredSources == itemKey)
        return;
    const int sources = m_model->columnOfKey(QStringLiteral("notes"));
    auto repaintRow = [&](const QString &key) {
        const int row = m_model->rowOfItem(key);
        if (key.isEmpty() || row < 0 || sources < 0)
            return;
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, sources));
        for (QTableView *v : {m_main, m_frozen})
            if (index.isValid())
                v->viewport()->update(v->visualRect(index));
    };
    repaintRow(m_hoveredSources);
    m_hoveredSources = itemKey;
    m_delegate->setHoveredSources(itemKey);
    repaintRow(itemKey);
}

void ItemsTable::handleViewportMouse(QTableView *view, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = view->indexAt(mouse->position().toPoint());
        setHoveredSources(isSourcesCell(index) ? index.data(ItemsTableModel::ItemKeyRole).toString() : QString());
        if (index.isValid() && index.data(ItemsTableModel::IsCustomRole).toBool())
            m_state->setHoveredCell(index.data(ItemsTableModel::ItemKeyRole).toString(),
                                    index.data(ItemsTableModel::ColumnKeyRole).toString(), true);
        else if (m_state->hoveredCell())
            m_state->setHoveredCell(QString(), QString(), false);
        view->viewport()->setCursor((index.isValid() && index.data(ItemsTableModel::IsCustomRole).toBool()) ||
                                            !m_hoveredSources.isEmpty()
                                        ? Qt::PointingHandCursor
                                        : Qt::ArrowCursor);
        break;
    }
    case QEvent::Leave:
        setHoveredSources(QString());
        if (m_state->hoveredCell())
            m_state->setHoveredCell(QString(), QString(), false);
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = view->indexAt(pos);
        if (isSourcesCell(index) && mouse->button() == Qt::LeftButton && m_hooks.openItemView) {
            const QString itemKey = index.data(ItemsTableModel::ItemKeyRole).toString();
            const int row = m_model->rowOfItem(itemKey);
            if (row < 0)
                break;
            for (const ItemCellDelegate::SourceEntry &entry : ItemCellDelegate::sourceEntries(
                     m_model->rowAt(row), view->visualRect(index), m_state->rowMetrics().inset))
                if (entry.rect.contains(pos))
                    m_hooks.openItemView(this, itemKey, entry.kind);
            break;
        }
        if (!index.isValid() || !index.data(ItemsTableModel::IsCustomRole).toBool())
            break;
        const CellRef cell{index.data(ItemsTableModel::ItemKeyRole).toString(),
                           index.data(ItemsTableModel::ColumnKeyRole).toString()};
        const QPoint windowPos = window()->mapFromGlobal(mouse->globalPosition().toPoint());
        const bool onMagic = ItemCellDelegate::magicButtonRect(view->visualRect(index)).contains(pos);
        if (mouse->button() == Qt::RightButton || (mouse->button() == Qt::LeftButton && onMagic)) {
            if (m_hooks.openPromptPalette)
                m_hooks.openPromptPalette(cell, windowPos);
        } else if (mouse->button() == Qt::LeftButton && !cell.itemKey.isEmpty()) {
            openCellEditor(cell.itemKey, cell.columnName);
        }
        break;
    }
    default:
        break;
    }
}

void ItemsTable::showColumnMenu(int column, QPoint windowPos)
{
    if (m_menu)
        m_menu->close();
    if (column < 0 || column >= m_model->columnCount())
        return;
    const QString key = m_model->columnKey(column);
    ColumnMenuSpec spec;
    spec.customEntries = m_model->customColumn(column) != nullptr;
    spec.columnsEditable = m_state->columnsEditable();
    if (m_state->sortColumn() == key)
        spec.checked =
            m_state->sortAscending() ? ColumnMenuSpec::Checked::ascending : ColumnMenuSpec::Checked::descending;
    m_menu = ColumnHeaderMenu::open(this, windowPos, spec);
    connect(m_menu, &ColumnHeaderMenu::actionChosen, this, [this, key](const QString &action) {
        platform::spawn(handleColumnMenuAction(action, key), this,
                        QStringLiteral("DEBUG: Error processing menu action: "));
    });
}

QCoro::Task<> ItemsTable::handleColumnMenuAction(QString action, QString columnKey)
{
    QPointer<ItemsTable> self(this);
    try {
        if (action == QLatin1String("sort_asc") || action == QLatin1String("sort_desc")) {
            auto sorting = m_state->sortBy(columnKey, action == QLatin1String("sort_asc"));
            co_await std::move(sorting);
        } else if (action == QLatin1String("edit")) {
            const ai::ColumnPtr column = m_state->columnSet() ? m_state->columnSet()->find(columnKey) : nullptr;
            if (column && m_hooks.openColumnEditor && m_state->columnsEditable())
                m_hooks.openColumnEditor(column->displayName, false);
        } else if (action == QLatin1String("delete")) {
            if (!m_state->columnsEditable())
                co_return;
            ConfirmDialogOptions options;
            options.confirmLabel = QStringLiteral("Delete");
            options.cancelLabel = QStringLiteral("Cancel");
            options.destructive = true;
            const QString title = QStringLiteral("Delete Column");
            const QString message =
                QStringLiteral("Are you sure you want to delete this column? This action cannot be undone.");
            auto asking = showConfirmDialog(this, title, message, options);
            const ConfirmResult confirmed = co_await std::move(asking);
            if (!self || !confirmed)
                co_return;
            m_state->deleteColumn(columnKey);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::debugLog(QStringLiteral("DEBUG: Error processing menu action: "), error);
        if (self)
            m_services.notifications.show(QStringLiteral("Error processing menu action: ") + platform::printable(error),
                                          storage::NotificationType::error);
    }
}

void ItemsTable::openCellEditor(const QString &itemKey, const QString &columnName)
{
    const int row = m_model->rowOfItem(itemKey);
    const int column = m_model->columnOfKey(columnName);
    if (row < 0 || column < ItemsTableModel::kFixedColumns || itemKey.isEmpty())
        return;
    const QString text = m_model->cellText(row, column);
    if (m_hooks.openFloatingEditor) {
        m_hooks.openFloatingEditor(CellRef{itemKey, columnName}, text);
        return;
    }
    if (m_editor)
        m_editor->close();
    const storage::ItemRow &item = m_model->rowAt(row);
    CellEditorContent content;
    content.itemKey = itemKey;
    content.columnName = columnName;
    const ai::ColumnPtr custom = m_model->customColumn(column);
    content.columnLabel = custom ? custom->displayName : columnName;
    content.text = text;
    content.title = item.title.value_or(QStringLiteral("No Title"));
    content.subtitle =
        item.author.value_or(QStringLiteral("Unknown")) + QLatin1Char(' ') + item.year.value_or(QString());
    m_state->setActiveEditorCell(CellRef{itemKey, columnName});
    m_editor = CellEditorOverlay::open(this, content);
    connect(m_editor, &CellEditorOverlay::saveRequested, m_state, &ItemsTableState::saveCellEdit);
    connect(m_editor, &CellEditorOverlay::closed, m_state, [this] { m_state->setActiveEditorCell(std::nullopt); });
}

void ItemsTable::scrollTableBy()
{
    // A column just added has no room in the scroll range yet: the view lays
    // it out after the current event. The end is read at every step, so
    // the body goes to the far right as it stands when each step is drawn.
    QPointer<QScrollBar> bar = m_main->horizontalScrollBar();
    QTimer::singleShot(0, this, [this, bar] {
        if (!bar)
            return;
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(300);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        animation->setEasingCurve(curve);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        const int start = bar->value();
        connect(animation, &QVariantAnimation::valueChanged, bar, [bar, start](const QVariant &progress) {
            const int end = bar->maximum() + kScrollBeyondEnd;
            bar->setValue(start + static_cast<int>(std::lround((end - start) * progress.toReal())));
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<> ItemsTable::openTableSettings()
{
    if (!m_state->columnsEditable())
        co_return;
    TableSettingsActions actions;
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
    for (const ai::ColumnPtr &column : m_state->customColumns())
        request.columns.push_back(*column);
    const std::vector<int> rows = m_proxy->sortedSourceRows();
    request.items.reserve(rows.size());
    for (int row : rows)
        request.items.push_back(m_model->rowAt(row));
    const zotero::ZoteroLibraryState &library = m_services.library;
    const std::optional<QString> group = library.currentGroupId();
    request.isGroup = group.has_value();
    request.groupId = group.value_or(QString());
    request.userId = library.userId();
    request.webLibraryAddress = m_services.webLibraryAddress;
    return request;
}

QCoro::Task<> ItemsTable::exportTable()
{
    exporting::SaveFileChooser *chooser = m_services.saveChooser;
    if (!chooser) {
        if (!m_fileDialog)
            m_fileDialog = std::make_unique<FileDialogChooser>(this);
        chooser = m_fileDialog.get();
    }
    storage::PreferencesStore *preferences = &m_services.preferences;
    ExportRunServices services{*chooser, m_services.clock ? *m_services.clock : platform::defaultClock(),
                               m_services.notifications, [preferences] { return readZoteroUsername(*preferences); }};
    auto running = runExportAction(this, exportRequest(), std::move(services));
    co_await std::move(running);
}

} // namespace folvia::ui
