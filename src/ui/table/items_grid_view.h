// SPDX-License-Identifier: MIT
#pragma once

#include <QTableView>

namespace folvia::ui {

// One of the two views of the items table (the frozen pane or the body):
// rows of fixed height, no selection, no editor of Qt's own. It takes the
// keyboard: a click or Tab gives it the focus and a current cell, the
// arrows move the cell, Return or Enter asks for the cell to be edited, and
// the menu key asks for the cell's menu. The other view of the pair marks
// the same row, as the two share one selection model.
class ItemsGridView : public QTableView {
    Q_OBJECT
public:
    explicit ItemsGridView(QWidget *parent = nullptr);

signals:
    // Return or Enter on the current cell.
    void editRequested(const QModelIndex &index);
    // The menu key on the current cell, at a point of the window.
    void menuRequested(const QModelIndex &index, QPoint windowPos);
    // Left at the first shown column, or Right at the last.
    void leftEdgeReached();
    void rightEdgeReached();
    // The focus came or went.
    void focusChanged();
    // The pointer moved over a cell, or off the cells (an invalid index).
    void hovered(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
};

} // namespace folvia::ui
