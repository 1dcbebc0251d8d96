// SPDX-License-Identifier: MIT
#include <ui/table/items_grid_view.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace folvia::ui {

ItemsGridView::ItemsGridView(QWidget *parent) : QTableView(parent)
{
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The lower bound lets callers set rows as low as 20 pixels, where the style's own minimum
    // could be larger.
    verticalHeader()->setMinimumSectionSize(20);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events come only while a button is held, and hovered would stay
    // silent for a plain pointer.
    setMouseTracking(true);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    // Tab moves the focus on to the next widget instead of walking through the cells.
    setTabKeyNavigation(false);
    // This also stops Qt from scrolling to a cell when it becomes current, so bringing it into
    // view is left to the code that uses the view.
    setAutoScroll(false);
}

void ItemsGridView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted even without a current cell, so the key does not travel on to a parent widget.
        event->accept();
        if (current.isValid())
            emit editRequested(current);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!current.isValid() || event->modifiers() != Qt::NoModifier)
            break;
        // The neighbour in the other view of the pair, when there is none here.
        const QModelIndex next = moveCursor(event->key() == Qt::Key_Left ? MoveLeft : MoveRight, Qt::NoModifier);
        // moveCursor only computes the target. A different column means there is a neighbour, and
        // the base class makes the move. With the first shown column current, Left yields the same
        // column, so the edge signal goes out instead.
        if (next.isValid() && next.column() != current.column())
            break;
        event->accept();
        if (event->key() == Qt::Key_Left)
            emit leftEdgeReached();
        else
            emit rightEdgeReached();
        return;
    }
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void ItemsGridView::contextMenuEvent(QContextMenuEvent *event)
{
    // Events from the mouse are accepted too, but emit nothing, so no parent opens a menu for
    // them.
    event->accept();
    if (event->reason() != QContextMenuEvent::Keyboard || !currentIndex().isValid())
        return;
    const QRect cell = visualRect(currentIndex());
    emit menuRequested(currentIndex(), viewport()->mapTo(window(), cell.center()));
}

void ItemsGridView::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Runs only if the base class left no current cell. It comes before focusChanged, so listeners
    // already find the chosen cell.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        for (int column = 0; column < model()->columnCount(); ++column) {
            if (!isColumnHidden(column)) {
                setCurrentIndex(model()->index(0, column));
                break;
            }
        }
    }
    emit focusChanged();
}

void ItemsGridView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    emit focusChanged();
}

void ItemsGridView::mouseMoveEvent(QMouseEvent *event)
{
    emit hovered(indexAt(event->position().toPoint()));
    QTableView::mouseMoveEvent(event);
}

bool ItemsGridView::viewportEvent(QEvent *event)
{
    // Leaving the viewport brings no further mouse move, so the end of the hover has to be
    // reported from here.
    if (event->type() == QEvent::Leave)
        emit hovered(QModelIndex());
    return QTableView::viewportEvent(event);
}

} // namespace folvia::ui
