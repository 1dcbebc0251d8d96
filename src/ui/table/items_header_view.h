// SPDX-License-Identifier: MIT
#pragma once

#include <QHeaderView>

#include <functional>

namespace folvia::ui {

class ItemsTableModel;

// The header row of the items table, 45 high: each column's label (one line,
// cut with an ellipsis), the "AI" badge of an AI column, the pin of Title
// and Author, and a resize edge. A primary release or a secondary press on
// a label asks for the column menu; pressing the pin toggles it. The user
// cannot scroll it; it follows the body.
class ItemsHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kPinSize = 16;

    ItemsHeaderView(const ItemsTableModel &model, QWidget *parent = nullptr);

    // Whether a column (by label) is the pinned one.
    void setPinnedTest(std::function<bool(const QString &label)> isPinned);
    // The pin's place in a section of this header, in its coordinates.
    QRect pinRect(int logicalIndex) const;
    static bool isPinnable(const QString &columnKey);

signals:
    void menuRequested(int logicalIndex, QPoint globalPos);
    void pinToggled(int logicalIndex);
    // A drag of a column's edge ended at that width.
    void resizeFinished(int logicalIndex, int size);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    QSize sizeHint() const override;

private:
    const ItemsTableModel *m_model;
    std::function<bool(const QString &)> m_isPinned;
    int m_hovered = -1;
    int m_resizedSection = -1;
    bool m_pressedOnLabel = false;
    bool m_mouseDown = false;
};

} // namespace folvia::ui
