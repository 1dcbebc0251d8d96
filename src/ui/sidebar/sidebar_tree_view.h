// SPDX-License-Identifier: MIT
#pragma once

#include <ui/sidebar/sidebar_row_delegate.h>
#include <ui/sidebar/sidebar_row_model.h>

#include <QTreeView>

namespace folvia::ui {

// The sidebar's scrolling tree: one painted row per visible entry, no item
// widgets. It reports clicks on arrows and rows and secondary clicks; the
// sidebar decides what they do. It takes the keyboard: a click or Tab gives
// it the focus, Up and Down move the current row (marked while it has the
// focus), Return, Enter and Space act as a click on it (a header's arrow
// for a header), Right opens and Left closes a row with children, and the
// menu key opens the row's menu.
class SidebarTreeView : public QTreeView {
    Q_OBJECT
public:
    SidebarTreeView(SidebarRowModel &model, SidebarPaintState &paintState, QWidget *parent = nullptr);

    SidebarRowModel &rowModel() const { return *m_model; }
    QRect rowRect(int row) const;
    // Where a row's arrow lies in the viewport; empty for a row without one.
    QRect arrowRect(int row) const;
    int hoveredRow() const { return m_paintState->hoveredRow; }

signals:
    void arrowClicked(int row);
    void rowClicked(int row);
    // A secondary click on a row; pos in the coordinates of the top-level window.
    void rowMenuRequested(int row, QPoint windowPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int rowAt(const QPoint &viewportPos) const;
    bool isOnArrow(int row, const QPoint &viewportPos) const;
    void setHoveredRow(int row);
    // Whether the row can be opened or closed by its arrow.
    bool hasArrow(int row) const;

    SidebarRowModel *m_model;
    SidebarPaintState *m_paintState;
};

} // namespace folvia::ui
