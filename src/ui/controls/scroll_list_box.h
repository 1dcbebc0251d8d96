// SPDX-License-Identifier: MIT
#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace folvia::ui {

// A list of rows in a box exactly 250 high whose scroll bar is always shown.
// The scroll position is the box's own vertical scroll bar; ensureRowVisible
// is how a keyboard selection keeps its row in view.
class ScrollListBox : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollListBox(QWidget *parent = nullptr);

    // Appends a row; the box takes ownership.
    void addRow(QWidget *row);
    // Removes and deletes every row.
    void clearRows();
    int rowCount() const;
    QWidget *row(int index) const;
    void ensureRowVisible(int index);

    static constexpr int kHeight = 250;

private:
    QWidget *m_rows;
    QVBoxLayout *m_layout;
};

} // namespace folvia::ui
