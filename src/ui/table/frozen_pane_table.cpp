// SPDX-License-Identifier: MIT
#include <ui/table/frozen_pane_table.h>

#include <ui/table/item_cell_delegate.h>
#include <ui/table/items_grid_view.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>

#include <ui/theme/color_keys.h>
#include <ui/theme/palette.h>

#include <platform/async.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace folvia::ui {

namespace {

// How far past the far right the body is asked to go for a new column; the
// scroll bar stops it at its end.
constexpr int kScrollBeyondEnd = 200;

// An invalid index yields two empty strings. The columnName field receives the column key, the
// same value that columnOfKey looks up in cellRect.
CellRef cellOf(const QModelIndex &index)
{
    return CellRef{index.data(ItemsTableModel::ItemKeyRole).toString(),
                   index.data(ItemsTableModel::ColumnKeyRole).toString()};
}

// Validity is tested first, so a hover over no cell reads as not custom.
bool isCustom(const QModelIndex &index)
{
    return index.isValid() && index.data(ItemsTableModel::IsCustomRole).toBool();
}

} // namespace

// The model, proxy, state and delegate are kept as plain pointers and not owned, so they must
// outlive this widget. The order below matters: headers first, then connectView for both views,
// then the shared selection model.
FrozenPaneTable::FrozenPaneTable(ItemsTableModel &model, ItemsProxyModel &proxy, ItemsTableState &state,
                                 ItemCellDelegate &delegate, QWidget *parent)
    : QWidget(parent), m_model(&model), m_proxy(&proxy), m_state(&state), m_delegate(&delegate)
{
    setObjectName(QStringLiteral("tableArea"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_frozen = new ItemsGridView(this);
    m_frozen->setObjectName(QStringLiteral("frozenPane"));
    m_frozenHeader = new ItemsHeaderView(model, m_frozen);
    m_frozen->setHorizontalHeader(m_frozenHeader);
    m_main = new ItemsGridView(this);
    m_main->setObjectName(QStringLiteral("mainPane"));
    m_main->setAccessibleName(QStringLiteral("Items"));
    m_mainHeader = new ItemsHeaderView(model, m_main);
    m_main->setHorizontalHeader(m_mainHeader);
    // Both headers must be installed by now, because connectView casts horizontalHeader() to
    // ItemsHeaderView without a check.
    for (ItemsGridView *view : {m_frozen, m_main})
        connectView(view);
    // setModel gives a view a fresh selection model, so sharing has to come after connectView has
    // run for both. A later setModel on either view would split the selection again.
    m_frozen->setSelectionModel(m_main->selectionModel());
    connect(m_main->selectionModel(), &QItemSelectionModel::currentChanged, this, &FrozenPaneTable::updateKeyboardCell);
    // The delegate remembers the keyboard cell by row and column number. A sort or a reset can
    // move or drop the current index without a currentChanged signal, so the numbers are read
    // again here.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &FrozenPaneTable::updateKeyboardCell);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &FrozenPaneTable::updateKeyboardCell);

    // The delegate's hits, from either view.
    connect(m_delegate, &ItemCellDelegate::cellClicked, this, [this](const QString &itemKey, const QString &column) {
        // The false marks an edit begun with the mouse; connectView sends true for the one begun
        // with a key.
        emit editRequested({itemKey, column}, false);
    });
    connect(m_delegate, &ItemCellDelegate::paletteRequested, this,
            [this](const QString &itemKey, const QString &column, QPoint globalPos) {
                // The delegate reports a screen position, while the signal carries one relative to
                // the window. With the window at (100, 50), a click at (340, 210) is sent as (240,
                // 160).
                emit paletteRequested({itemKey, column}, window()->mapFromGlobal(globalPos));
            });
    connect(m_delegate, &ItemCellDelegate::sourceClicked, this, &FrozenPaneTable::itemViewRequested);

    // The pinned column is the frozen pane's only one: the keys cross over.
    connect(m_main, &ItemsGridView::leftEdgeReached, this, [this] {
        if (!m_frozen->isVisible())
            return;
        // The state stores the pin as a header label, so it is lower-cased before the lookup by
        // key: "Title" becomes "title". An unknown label gives -1 and leaves the current cell
        // alone.
        const std::optional<QString> &pinned = m_state->pinnedColumn();
        const int column = pinned ? m_model->columnOfKey(pinned->toLower()) : -1;
        if (column >= 0)
            m_frozen->setCurrentIndex(m_proxy->index(m_main->currentIndex().row(), column));
        m_frozen->setFocus(Qt::OtherFocusReason);
    });
    connect(m_frozen, &ItemsGridView::rightEdgeReached, this, [this] {
        const int current = m_frozen->currentIndex().row();
        // The first column that the body does not hide becomes current, in the same row. With
        // column 0 pinned that is column 1; with column 1 pinned it is column 0.
        for (int column = 0; column < m_proxy->columnCount(); ++column) {
            if (!m_main->isColumnHidden(column)) {
                m_main->setCurrentIndex(m_proxy->index(current, column));
                break;
            }
        }
        m_main->setFocus(Qt::OtherFocusReason);
    });
    // A scroll bar that is switched off still has a range and a value, so the frozen pane's hidden
    // vertical bar can take part in the scroll link below.
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_main->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_main->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The selector depends on the object name set above. The one-pixel border is the reason
    // applyColumns makes the pane one pixel wider than its column.
    m_frozen->setStyleSheet(QStringLiteral("QTableView#frozenPane { border-right: 1px solid %1; }")
                                .arg(currentPalette()
                                         .color(color_key::mainBorder, QColor::fromRgba(kThemeColorFallback))
                                         .name(QColor::HexArgb)));
    // Scrolling either list moves the other.
    connect(m_main->verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), [this](int value) {
        // The comparison ends the echo between the two bars. When the body goes to 120 it sets the
        // frozen bar to 120, whose own signal then finds the body already there.
        if (m_frozen->verticalScrollBar()->value() != value)
            m_frozen->verticalScrollBar()->setValue(value);
    });
    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, m_main->verticalScrollBar(), [this](int value) {
        if (m_main->verticalScrollBar()->value() != value)
            m_main->verticalScrollBar()->setValue(value);
    });
    row->addWidget(m_frozen);
    row->addWidget(m_main, 1);
    // The pane stays hidden until applyColumns finds a pinned column.
    m_frozen->hide();
}

// Runs once for each view, after its header is installed. A view does not take ownership of its
// delegate, so both can use the same one.
void FrozenPaneTable::connectView(ItemsGridView *view)
{
    view->setModel(m_proxy);
    view->setItemDelegate(m_delegate);
    connect(view, &ItemsGridView::editRequested, this, [this](const QModelIndex &index) {
        if (isCustom(index))
            emit editRequested(cellOf(index), true);
    });
    connect(view, &ItemsGridView::menuRequested, this, [this](const QModelIndex &index, QPoint windowPos) {
        if (isCustom(index))
            emit paletteRequested(cellOf(index), windowPos);
    });
    // The keyboard mark is shown while either view has the focus, so it is worked out again when
    // focus moves.
    connect(view, &ItemsGridView::focusChanged, this, &FrozenPaneTable::updateKeyboardCell);
    connect(view, &ItemsGridView::hovered, this, [this, view](const QModelIndex &index) { onHover(view, index); });
    auto *header = static_cast<ItemsHeaderView *>(view->horizontalHeader());
    // With nothing pinned, the empty optional equals no label and no header counts as pinned.
    header->setPinnedTest([this](const QString &label) { return m_state->pinnedColumn() == label; });
    connect(header, &ItemsHeaderView::menuRequested, this, [this](int logical, QPoint globalPos) {
        emit columnMenuRequested(logical, window()->mapFromGlobal(globalPos));
    });
    connect(header, &ItemsHeaderView::pinToggled, this,
            [this](int logical) { m_state->togglePin(m_model->headerData(logical, Qt::Horizontal).toString()); });
    // The new width must be stored before applyColumns, which reads the widths back from the
    // state; the other way round, the dragged column would jump back to its old width. The save is
    // started last and is not waited for.
    connect(header, &ItemsHeaderView::resizeFinished, this, [this](int logical, int size) {
        m_state->setColumnWidth(m_model->columnKey(logical), size);
        applyColumns();
        platform::spawn(m_state->saveCustomColumns(), this, QStringLiteral("Error saving custom columns: "));
    });
}

// Focus on a child widget inside a view does not count.
bool FrozenPaneTable::hasKeyboardFocus() const
{
    return m_main->hasFocus() || m_frozen->hasFocus();
}

void FrozenPaneTable::focusBody()
{
    m_main->setFocus(Qt::OtherFocusReason);
}

// Everything is read afresh from the state, so this can be repeated freely after a change of pin,
// width or columns. Both views carry all columns and hide opposite sets: with column 1 of 5
// pinned, the body shows 0, 2, 3 and 4 and the frozen pane shows 1.
void FrozenPaneTable::applyColumns()
{
    const std::optional<QString> &pinned = m_state->pinnedColumn();
    const int pinnedColumn = pinned ? m_model->columnOfKey(pinned->toLower()) : -1;
    const int columns = m_model->columnCount();
    for (int c = 0; c < columns; ++c) {
        const int width = static_cast<int>(m_state->columnWidth(m_model->columnKey(c)));
        // A hidden section reports size 0, so it is normally resized here as well; Qt keeps that
        // size for the time the section is shown again.
        if (m_mainHeader->sectionSize(c) != width)
            m_mainHeader->resizeSection(c, width);
        if (m_frozenHeader->sectionSize(c) != width)
            m_frozenHeader->resizeSection(c, width);
        m_main->setColumnHidden(c, c == pinnedColumn);
        m_frozen->setColumnHidden(c, c != pinnedColumn);
    }
    m_frozen->setVisible(pinnedColumn >= 0);
    // The extra pixel holds the border on the right: a column of 250 gets a pane of 251.
    if (pinnedColumn >= 0)
        m_frozen->setFixedWidth(static_cast<int>(m_state->columnWidth(m_model->columnKey(pinnedColumn))) + 1);
    // The pin mark depends on the state, which the headers ask through their pinned test, so they
    // are repainted even when no width changed.
    m_mainHeader->viewport()->update();
    m_frozenHeader->viewport()->update();
}

// Both views get the same height; otherwise their rows would not line up across the panes.
void FrozenPaneTable::applyRowHeight()
{
    const int height = m_state->rowMetrics().height;
    for (QTableView *view : {static_cast<QTableView *>(m_main), static_cast<QTableView *>(m_frozen)}) {
        // The minimum follows a small height down, so it never exceeds the default size: 16 gives
        // 16, while 48 gives 20.
        view->verticalHeader()->setMinimumSectionSize(std::min(20, height));
        view->verticalHeader()->setDefaultSectionSize(height);
        // One step is half a row but at least 20: a height of 30 gives 20, and 100 gives 50.
        view->verticalScrollBar()->setSingleStep(std::max(20, height / 2));
    }
    m_main->viewport()->update();
    m_frozen->viewport()->update();
}

void FrozenPaneTable::repaintProcessingCells()
{
    const QRect visible = m_main->viewport()->rect();
    for (const auto &[row, column] : m_model->processingCells()) {
        // Processing cells are given in source model positions. A row the proxy filters out maps
        // to an invalid index and is skipped.
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, column));
        if (!index.isValid())
            continue;
        const QRect rect = m_main->visualRect(index);
        if (rect.intersects(visible))
            m_main->viewport()->update(rect);
    }
}

// The column name is looked up as given, without the lower-casing a pinned label gets. A cell
// scrolled out of sight still has a valid rectangle, outside the viewport; a filtered row or a
// column hidden in the body gives an invalid one.
QRect FrozenPaneTable::cellRect(const QString &itemKey, const QString &columnName) const
{
    const int row = m_model->rowOfItem(itemKey);
    const int column = m_model->columnOfKey(columnName);
    if (row < 0 || column < 0)
        return {};
    const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, column));
    return index.isValid() ? m_main->visualRect(index) : QRect();
}

void FrozenPaneTable::repaintCell(const std::optional<CellRef> &cell)
{
    if (!cell)
        return;
    const QRect rect = cellRect(cell->itemKey, cell->columnName);
    if (rect.isValid())
        m_main->viewport()->update(rect);
}

// The body's current index stands for both views because they share the selection. Without focus
// the index is invalid and its row and column of -1 clear the mark. Both viewports are repainted
// whole, since the delegate tints the entire row.
void FrozenPaneTable::updateKeyboardCell()
{
    const QModelIndex current = hasKeyboardFocus() ? m_main->currentIndex() : QModelIndex();
    if (!m_delegate->setKeyboardCell(current.row(), current.column()))
        return;
    m_main->viewport()->update();
    m_frozen->viewport()->update();
}

// The old row must lose its coloured icons and the new one gain them, so both are repainted. The
// early return keeps mouse moves inside one cell from repainting.
void FrozenPaneTable::setHoveredSources(const QString &itemKey)
{
    if (m_hoveredSources == itemKey)
        return;
    const int sources = m_model->columnOfKey(QStringLiteral("notes"));
    auto repaintRow = [&](const QString &key) {
        const int row = m_model->rowOfItem(key);
        if (key.isEmpty() || row < 0 || sources < 0)
            return;
        const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, sources));
        // The view that hides the column returns an empty rectangle, and updating that does
        // nothing.
        for (QTableView *v : {static_cast<QTableView *>(m_main), static_cast<QTableView *>(m_frozen)})
            if (index.isValid())
                v->viewport()->update(v->visualRect(index));
    };
    repaintRow(m_hoveredSources);
    m_hoveredSources = itemKey;
    m_delegate->setHoveredSources(itemKey);
    repaintRow(itemKey);
}

void FrozenPaneTable::onHover(ItemsGridView *view, const QModelIndex &index)
{
    // This comes before the cursor is chosen below, which reads m_hoveredSources.
    setHoveredSources(ItemCellDelegate::isSourcesCell(index) ? index.data(ItemsTableModel::ItemKeyRole).toString()
                                                             : QString());
    if (isCustom(index)) {
        const CellRef cell = cellOf(index);
        m_state->setHoveredCell(cell.itemKey, cell.columnName, true);
    } else if (m_state->hoveredCell()) {
        m_state->setHoveredCell(QString(), QString(), false);
    }
    view->viewport()->setCursor(isCustom(index) || !m_hoveredSources.isEmpty() ? Qt::PointingHandCursor
                                                                               : Qt::ArrowCursor);
}

void FrozenPaneTable::scrollToEnd()
{
    // A column just added has no room in the scroll range yet: the view lays
    // it out after the current event. The end is read at every step, so
    // the body goes to the far right as it stands when each step is drawn.
    QPointer<QScrollBar> bar = m_main->horizontalScrollBar();
    // Passing this as context cancels the call if the widget is destroyed first; the scroll bar is
    // guarded separately.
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
        // The start is fixed once, while the end is read at each step. From 100 with a maximum of
        // 500, the target is 700: half way the bar stands at 400, and at two thirds it reaches
        // 500, where setValue holds it for the rest.
        const int start = bar->value();
        connect(animation, &QVariantAnimation::valueChanged, bar, [bar, start](const QVariant &progress) {
            const int end = bar->maximum() + kScrollBeyondEnd;
            bar->setValue(start + static_cast<int>(std::lround((end - start) * progress.toReal())));
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

} // namespace folvia::ui
