// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_tree_view.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace folvia::ui {

// Shows the row model as a flat list that looks like a tree, and turns mouse and keyboard input
// into signals carrying a row number. Opening and closing rows is left to the receiver of
// arrowClicked. Hit tests and repaints share rowRect and arrowRect, while the hovered row lives in
// the paint state that the delegate is also given. The model and the paint state are held by
// pointer and must outlive the view's use of them.
SidebarTreeView::SidebarTreeView(SidebarRowModel &model, SidebarPaintState &paintState, QWidget *parent)
    : QTreeView(parent), m_model(&model), m_paintState(&paintState)
{
    setObjectName(QStringLiteral("sidebarTree"));
    setAccessibleName(QStringLiteral("Collections"));
    setModel(&model);
    setItemDelegate(new SidebarRowDelegate(model, paintState, this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The model is flat, so the view has no depth to indent by; the geometry helpers take the
    // row's level instead.
    setIndentation(0);
    // Lets the view take one row's height for all of them instead of measuring each.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
}

QRect SidebarTreeView::rowRect(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    QRect r = visualRect(m_model->index(row));
    r.setLeft(0);
    // QRect's right edge is inclusive: a viewport 280 wide gives 279.
    r.setRight(viewport()->width() - 1);
    return r;
}

QRect SidebarTreeView::arrowRect(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    const SidebarRow &r = m_model->rowAt(row);
    // A header has an arrow whatever its hasChildren says. The empty rectangle for other childless
    // rows contains no point, so isOnArrow is false for them.
    if (!r.isHeader() && !r.hasChildren)
        return {};
    return SidebarRowGeometry::arrow(rowRect(row), r.isHeader() ? 0 : r.level);
}

int SidebarTreeView::rowAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

bool SidebarTreeView::isOnArrow(int row, const QPoint &viewportPos) const
{
    return arrowRect(row).contains(viewportPos);
}

void SidebarTreeView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    event->accept();
    if (row < 0)
        return;
    // The row becomes current before the signal goes out. The signal comes last because a receiver
    // may replace the rows, after which this row number could mean another row.
    setCurrentIndex(m_model->index(row));
    if (isOnArrow(row, pos))
        emit arrowClicked(row);
    else if (!m_model->rowAt(row).isHeader())
        emit rowClicked(row);
}

void SidebarTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler is not called, so the view's own click handling on release does not run
    // beside the signals sent on press.
    event->accept();
}

void SidebarTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click is one more click, not an edit or an expansion.
    mousePressEvent(event);
}

void SidebarTreeView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    // Headers count as no row here, so they never get the hover mark, though their arrow still
    // changes the cursor.
    setHoveredRow(row >= 0 && !m_model->rowAt(row).isHeader() ? row : -1);
    viewport()->setCursor(row >= 0 && isOnArrow(row, pos) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    event->accept();
}

void SidebarTreeView::leaveEvent(QEvent *event)
{
    setHoveredRow(-1);
    QTreeView::leaveEvent(event);
}

void SidebarTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // From the keyboard the menu is the current row's, at its folder.
    const bool byKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // Without a current index the row is -1, which the next check turns away.
    const int row = byKeyboard ? currentIndex().row() : rowAt(event->pos());
    if (row < 0 || row >= m_model->rowCount() || m_model->rowAt(row).isHeader())
        return;
    const QPoint at =
        byKeyboard ? SidebarRowGeometry::folder(rowRect(row), m_model->rowAt(row).level).bottomLeft() : event->pos();
    emit rowMenuRequested(row, viewport()->mapTo(window(), at));
}

// The row must be valid, as rowAt throws for one out of range.
bool SidebarTreeView::hasArrow(int row) const
{
    const SidebarRow &r = m_model->rowAt(row);
    return r.isHeader() || r.hasChildren;
}

void SidebarTreeView::keyPressEvent(QKeyEvent *event)
{
    const int row = currentIndex().row();
    // The current index may be missing, so each key checks this before it reads the model.
    const bool valid = row >= 0 && row < m_model->rowCount();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        if (!valid)
            return;
        if (m_model->rowAt(row).isHeader())
            emit arrowClicked(row);
        else
            emit rowClicked(row);
        return;
    // Left on an open row and Right on a closed one emit the signal. The key is accepted even when
    // nothing flips, so the base view never acts on it.
    case Qt::Key_Right:
    case Qt::Key_Left:
        event->accept();
        // Only a row whose open state is the one asked for the other way flips.
        if (valid && hasArrow(row) && m_model->rowAt(row).isOpen == (event->key() == Qt::Key_Left))
            emit arrowClicked(row);
        return;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    // A current row that is still valid is kept when the focus returns.
    if (!currentIndex().isValid() && m_model->rowCount() > 0) {
        // The keys start at the selected row, else at the first one.
        const QString &selected = m_paintState->selectedKey;
        const int found = selected.isEmpty() ? -1 : m_model->findEntryRow(selected);
        // A selected key that has no row gives -1, which max turns into the first row.
        setCurrentIndex(m_model->index(std::max(0, found)));
    }
}

void SidebarTreeView::paintEvent(QPaintEvent *event)
{
    // Rows may have come and gone under a still pointer.
    if (m_paintState->hoveredRow >= m_model->rowCount())
        m_paintState->hoveredRow = -1;
    QTreeView::paintEvent(event);
}

void SidebarTreeView::setHoveredRow(int row)
{
    const int previous = m_paintState->hoveredRow;
    // Mouse moves within one row end here and cause no repaint.
    if (previous == row)
        return;
    m_paintState->hoveredRow = row;
    // Only the row left and the row entered are repainted. A previous row that no longer exists
    // has an empty rectangle.
    if (previous >= 0)
        viewport()->update(rowRect(previous));
    if (row >= 0)
        viewport()->update(rowRect(row));
}

} // namespace folvia::ui
