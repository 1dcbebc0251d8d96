// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QLineEdit;

namespace folvia::ui {

class PaletteLabel;

// One row of the column order list: a fixed column (Title, Author, Sources),
// shown for orientation, or a custom column, which can move.
struct TableSettingsEntry {
    QString name;
    QString displayName;
    bool isFixed = false;
    // The column itself for a custom entry; null for a fixed one.
    ai::ColumnPtr column;

    bool operator==(const TableSettingsEntry &) const = default;
};

// The list the dialog opens with: Title, Author and Sources, then every
// custom column whose name does not begin with "_", in table order.
std::vector<TableSettingsEntry> tableSettingsEntries(const std::vector<ai::ColumnPtr> &columns);

// Moves the entry at oldIndex to newIndex (an index in the list before the
// move, as a drop gives it). A fixed entry stays where it is; a custom entry
// never lands before the first custom position.
void reorderTableSettingsEntries(std::vector<TableSettingsEntry> &entries, int oldIndex, int newIndex);

// The whole column order to apply: the columns whose name begins with "_" in
// their present order, then the ordered custom columns.
std::vector<ai::ColumnPtr> orderWithHiddenFirst(const std::vector<ai::ColumnPtr> &current,
                                                const std::vector<ai::ColumnPtr> &ordered);

// The smallest and largest row height the expanded table lays out.
inline constexpr int kMinExpandedRowHeight = 40;
inline constexpr int kMaxExpandedRowHeight = 2000;

// The list of entries with a drag handle on each custom row. A drag starts
// only on a handle; while it runs a line shows where the entry will go, and
// a pointer held near the top or bottom edge of the scrolling box around the
// list scrolls it, faster the closer it is. A selected custom row also moves
// with Alt+Up and Alt+Down.
class ColumnOrderList : public QWidget {
    Q_OBJECT
public:
    explicit ColumnOrderList(std::vector<TableSettingsEntry> entries, QWidget *parent = nullptr);

    const std::vector<TableSettingsEntry> &entries() const { return m_entries; }
    // Runs the reorder rule and repaints.
    void moveEntry(int oldIndex, int newIndex);

    QRect rowRect(int index) const;
    QRect handleRect(int index) const;
    int selectedRow() const { return m_selected; }

    QSize sizeHint() const override;
    static constexpr int kRowHeight = 36;
    // How close to the box's edge the pointer starts the scrolling.
    static constexpr int kAutoScrollEdge = 28;
    bool isAutoScrolling() const { return m_autoScroll.isActive(); }

signals:
    void entriesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int rowAt(int y) const;
    int dropIndexAt(int y) const;
    QAbstractScrollArea *scrollBox() const;
    // The scroll step for the pointer's place (global), 0 outside the edges.
    int autoScrollStep(QPoint globalPos) const;
    void followPointer(QPoint globalPos);
    void autoScrollTick();
    void endDrag();

    std::vector<TableSettingsEntry> m_entries;
    QTimer m_autoScroll;
    QPoint m_pointer;
    int m_dragRow = -1;
    int m_dropIndex = -1;
    int m_selected = -1;
};

// The body of the Table Settings dialog: the row-height field and the
// column order list.
class TableSettingsForm : public QWidget {
    Q_OBJECT
public:
    TableSettingsForm(std::vector<TableSettingsEntry> entries, double expandedRowHeight, QWidget *parent = nullptr);

    QLineEdit *rowHeightField() const { return m_rowHeight; }
    ColumnOrderList *orderList() const { return m_list; }
    PaletteLabel *rowHeightError() const { return m_error; }

    // The field as a row height: a whole number within the bounds, or none.
    // Out of bounds shows why under the field; other text shows nothing.
    std::optional<int> rowHeight();
    // The custom columns in the list's order.
    std::vector<ai::ColumnPtr> orderedColumns() const;

private:
    QLineEdit *m_rowHeight;
    PaletteLabel *m_error;
    ColumnOrderList *m_list;
};

struct TableSettingsActions {
    // The custom columns in their new order (without the "_" columns).
    std::function<void(std::vector<ai::ColumnPtr>)> applyColumnOrder;
    std::function<void(double)> saveRowHeight;
};

// "Table Settings" over the context's window. Save checks the row height
// (nothing happens and the dialog stays open unless it is a whole number
// within the bounds), then calls saveRowHeight and applyColumnOrder and
// closes; Cancel and a click outside change nothing.
QCoro::Task<> showTableSettingsDialog(QWidget *context, std::vector<ai::ColumnPtr> columns,
                                      TableSettingsActions actions, double expandedRowHeight);

} // namespace folvia::ui
