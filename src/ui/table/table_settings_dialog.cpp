// SPDX-License-Identifier: MIT
#include "table_settings_dialog.h"
#include "dialog_parts.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/control_style.h>

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace folvia::ui {

namespace {

// Edits a working copy of the column order and hands it back on Save. showTableSettingsDialog
// turns the columns into entries, and the form passes them to ColumnOrderList, which owns the
// order while the dialog is open. Handle drags and Alt+Up or Alt+Down both end in moveEntry, where
// reorderTableSettingsEntries decides the final place. Mouse handlers, the auto-scroll timer and
// painting share the drag state, in which a row of -1 means no drag. On Save the form's row height
// is checked before either callback runs.
constexpr int kDialogWidth = 450;
// Part of kRowHeight, not added to it: each 36 px step is a 32 px row and a 4 px gap.
constexpr int kRowGap = 4;
constexpr int kHandleWidth = 32;
constexpr QRgb kAccentFallback = 0xFF007AFF;
constexpr QRgb kGreyFallback = 0xFF9E9E9E;

bool isHidden(const ai::ColumnPtr &column)
{
    return !ai::isVisibleColumn(*column);
}

} // namespace

std::vector<TableSettingsEntry> tableSettingsEntries(const std::vector<ai::ColumnPtr> &columns)
{
    std::vector<TableSettingsEntry> entries = {
        {QStringLiteral("title"), QStringLiteral("Title"), true, nullptr},
        {QStringLiteral("author"), QStringLiteral("Author"), true, nullptr},
        {QStringLiteral("notes"), QStringLiteral("Sources"), true, nullptr},
    };
    for (const ai::ColumnPtr &column : columns) {
        // The null test must come first, since isHidden dereferences the column.
        if (column && !isHidden(column))
            entries.push_back({column->name, column->displayName, false, column});
    }
    return entries;
}

void reorderTableSettingsEntries(std::vector<TableSettingsEntry> &entries, int oldIndex, int newIndex)
{
    const int count = static_cast<int>(entries.size());
    if (oldIndex < 0 || oldIndex >= count)
        return;
    // newIndex names a gap in the list before removal, and taking the entry out shifts later gaps
    // down by one. Entry 3 dropped at gap 5 ends at index 4; gaps 3 and 4 both leave it where it
    // was.
    if (oldIndex < newIndex)
        --newIndex;
    TableSettingsEntry moved = entries[static_cast<size_t>(oldIndex)];
    entries.erase(entries.begin() + oldIndex);
    if (moved.isFixed) {
        entries.insert(entries.begin() + oldIndex, std::move(moved));
        return;
    }
    // Searched after the removal, so the moved entry doesn't count. With three fixed entries in
    // front and another custom one left, the lowest place is 3.
    const auto firstCustom = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return !e.isFixed; });
    int lowest = 0;
    if (firstCustom != entries.end()) {
        lowest = static_cast<int>(firstCustom - entries.begin());
    } else {
        // The moved entry was the only custom one, so it goes right behind the last fixed entry.
        // The distance from a reverse iterator to rend() is the index plus one: a last fixed entry
        // at index 2 gives 3.
        const auto lastFixed = std::find_if(entries.rbegin(), entries.rend(), [](const auto &e) { return e.isFixed; });
        lowest = lastFixed == entries.rend() ? 0 : static_cast<int>(entries.rend() - lastFixed);
    }
    // Brings a target among the fixed entries, below zero or past the end back into range; a drop
    // at 0 with three fixed entries lands at 3.
    newIndex = std::clamp(newIndex, lowest, static_cast<int>(entries.size()));
    entries.insert(entries.begin() + newIndex, std::move(moved));
}

// Hidden columns come from current, the rest from ordered as it stands. ordered must therefore
// hold no hidden column, or that column would appear twice.
std::vector<ai::ColumnPtr> orderWithHiddenFirst(const std::vector<ai::ColumnPtr> &current,
                                                const std::vector<ai::ColumnPtr> &ordered)
{
    std::vector<ai::ColumnPtr> order;
    order.reserve(current.size());
    for (const ai::ColumnPtr &column : current) {
        if (column && isHidden(column))
            order.push_back(column);
    }
    order.insert(order.end(), ordered.begin(), ordered.end());
    return order;
}

ColumnOrderList::ColumnOrderList(std::vector<TableSettingsEntry> entries, QWidget *parent)
    : QWidget(parent), m_entries(std::move(entries))
{
    setObjectName(QStringLiteral("columnOrderList"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and the open hand would not show
    // when hovering over a handle.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set once, because reordering never changes the number of entries.
    setFixedHeight(sizeHint().height());
    // One step per frame while the pointer rests at an edge.
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &ColumnOrderList::autoScrollTick);
}

// Walks up the parents on each call, because the list is created without a parent and may be
// placed in a scroll area later. Null means there is nothing to scroll.
QAbstractScrollArea *ColumnOrderList::scrollBox() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area;
    }
    return nullptr;
}

int ColumnOrderList::autoScrollStep(QPoint globalPos) const
{
    QAbstractScrollArea *area = scrollBox();
    // A maximum of 0 means the content fits, so there is nothing to scroll.
    if (!area || area->verticalScrollBar()->maximum() <= 0)
        return 0;
    QWidget *viewport = area->viewport();
    const int y = viewport->mapFromGlobal(globalPos).y();
    const int height = viewport->height();
    // From 2 px a frame at the zone's inner border up to a row's height
    // a frame at (and beyond) the edge.
    auto speed = [](int depth) {
        // At depth 14 of 28 this is 2 + 34 * 14 / 28 = 19 px. The multiplication must come before
        // the integer division, or the result could only be 2 or 36.
        return 2 + (kRowHeight - 2) * std::clamp(depth, 0, kAutoScrollEdge) / kAutoScrollEdge;
    };
    // In a viewport under 56 px high the two zones overlap, and the upper one wins.
    if (y < kAutoScrollEdge)
        return -speed(kAutoScrollEdge - y);
    if (y > height - kAutoScrollEdge)
        return speed(y - (height - kAutoScrollEdge));
    return 0;
}

void ColumnOrderList::followPointer(QPoint globalPos)
{
    // Kept in global coordinates so that the timer can work out the step and drop place again
    // after the list has scrolled, with no new mouse event.
    m_pointer = globalPos;
    m_dropIndex = dropIndexAt(mapFromGlobal(globalPos).y());
    if (autoScrollStep(globalPos) != 0) {
        // Restarting an active timer would reset its 16 ms, and a quick stream of moves could hold
        // back the scrolling.
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
    update();
}

void ColumnOrderList::autoScrollTick()
{
    QAbstractScrollArea *area = scrollBox();
    const int step = m_dragRow >= 0 ? autoScrollStep(m_pointer) : 0;
    if (!area || step == 0) {
        m_autoScroll.stop();
        return;
    }
    QScrollBar *bar = area->verticalScrollBar();
    const int before = bar->value();
    // The bar limits the value to its range, so an unchanged value below means the end is reached.
    bar->setValue(before + step);
    if (bar->value() == before) {
        // At the end: nothing more to show.
        m_autoScroll.stop();
        return;
    }
    // The list moved under a pointer that stood still.
    m_dropIndex = dropIndexAt(mapFromGlobal(m_pointer).y());
    update();
}

// Clears the drag state but leaves the cursor to the caller. Anything still needed from m_dragRow
// must be read first.
void ColumnOrderList::endDrag()
{
    m_autoScroll.stop();
    m_dragRow = -1;
    m_dropIndex = -1;
}

QSize ColumnOrderList::sizeHint() const
{
    const int n = static_cast<int>(m_entries.size());
    // The last row has no gap below it: 5 entries need 5 * 36 - 4 = 176 px. The lower bound keeps
    // an empty list at 0 instead of -4.
    return QSize(300, std::max(0, n * kRowHeight - kRowGap));
}

QRect ColumnOrderList::rowRect(int index) const
{
    return QRect(0, index * kRowHeight, width(), kRowHeight - kRowGap);
}

QRect ColumnOrderList::handleRect(int index) const
{
    const QRect row = rowRect(index);
    return QRect(row.left(), row.top(), kHandleWidth, row.height());
}

int ColumnOrderList::rowAt(int y) const
{
    const int row = y / kRowHeight;
    // Negative y is tested on its own because integer division rounds towards zero, so -5 / 36
    // would give row 0. The gap below a row counts as part of that row.
    return y < 0 || row >= static_cast<int>(m_entries.size()) ? -1 : row;
}

int ColumnOrderList::dropIndexAt(int y) const
{
    // Adding half a row rounds to the nearest gap: y = 17 gives 0, y = 18 gives 1. The result may
    // equal the number of entries, which means behind the last row.
    const int index = (y + kRowHeight / 2) / kRowHeight;
    return std::clamp(index, 0, static_cast<int>(m_entries.size()));
}

void ColumnOrderList::moveEntry(int oldIndex, int newIndex)
{
    if (oldIndex < 0 || oldIndex >= static_cast<int>(m_entries.size()))
        return;
    // Remembered before the reorder, since the final index can differ from newIndex. Fixed entries
    // have a null column and leave the selection alone.
    const ai::ColumnPtr moved = m_entries[static_cast<size_t>(oldIndex)].column;
    reorderTableSettingsEntries(m_entries, oldIndex, newIndex);
    if (m_selected >= 0 && moved) {
        const auto at =
            std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e.column == moved; });
        // The selection goes to the moved column, so repeated Alt+Up or Alt+Down keeps moving the
        // same one.
        m_selected = static_cast<int>(at - m_entries.begin());
    }
    update();
    // Also emitted when the entry ends up where it started.
    emit entriesChanged();
}

void ColumnOrderList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = paletteColor(u"primary", QColor::fromRgba(kAccentFallback));
    const QColor grey = paletteColor(u"grayText", QColor::fromRgba(kGreyFallback));
    const QColor text = paletteColor(u"text");
    const QColor border = paletteColor(u"borderColor", QColor::fromRgba(0x33000000));
    const QFont nameFont = controlFont(13);
    const QFont iconFont = controlIconFont(18);

    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        const TableSettingsEntry &entry = m_entries[static_cast<size_t>(i)];
        const QRectF row = QRectF(rowRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = withOpacity(paletteColor(u"background"), 0.5);
        // Highlighted only with focus, which is also when the Alt keys reach the list.
        if (i == m_selected && hasFocus())
            fill = withOpacity(accent, 0.15);
        painter.setPen(QPen(i == m_dragRow ? accent : border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(row, 6, 6);

        painter.setFont(iconFont);
        painter.setPen(grey);
        painter.drawText(handleRect(i), Qt::AlignCenter,
                         entry.isFixed ? QStringLiteral("lock") : QStringLiteral("drag_indicator"));
        painter.setFont(nameFont);
        painter.setPen(entry.isFixed ? grey : text);
        const QRect label = rowRect(i).adjusted(kHandleWidth + 4, 0, -8, 0);
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(entry.displayName, Qt::ElideRight, label.width()));
    }
    if (m_dragRow >= 0 && m_dropIndex >= 0) {
        // Puts the line in the middle of the gap: index 3 gives 108 - 2 = 106. Index 0 would give
        // -2, above the widget, so it is held at 1.
        const int y = std::max(1, m_dropIndex * kRowHeight - kRowGap / 2);
        painter.setPen(QPen(accent, 2));
        painter.drawLine(QPointF(2, y), QPointF(width() - 2, y));
    }
}

void ColumnOrderList::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    if (event->button() != Qt::LeftButton || row < 0)
        return QWidget::mousePressEvent(event);
    const bool custom = !m_entries[static_cast<size_t>(row)].isFixed;
    // A press on a fixed row keeps the earlier selection.
    if (custom)
        m_selected = row;
    if (custom && handleRect(row).contains(pos)) {
        m_dragRow = row;
        // The gap above the row itself, so the drag starts with a target that moves nothing.
        m_dropIndex = row;
        setCursor(Qt::ClosedHandCursor);
    }
    update();
}

void ColumnOrderList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragRow >= 0) {
        followPointer(event->globalPosition().toPoint());
        // Skips the hover check, which would replace the closed hand during a drag.
        return;
    }
    const int row = rowAt(pos.y());
    const bool overHandle = row >= 0 && !m_entries[static_cast<size_t>(row)].isFixed && handleRect(row).contains(pos);
    setCursor(overHandle ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void ColumnOrderList::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragRow < 0 || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Both places are taken before endDrag sets the drag row back to -1. A click without movement
    // gives the row's own gap or the next one, and neither moves it.
    const int from = m_dragRow;
    const int to = dropIndexAt(event->position().toPoint().y());
    endDrag();
    setCursor(Qt::OpenHandCursor);
    moveEntry(from, to);
}

void ColumnOrderList::keyPressEvent(QKeyEvent *event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (alt && m_selected >= 0 && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        // Targets are gaps, so moving down needs + 2: row 3 goes to gap 5 and ends at 4, while gap
        // 4 would leave it in place. At either end of the custom rows the clamp in the reorder
        // keeps it still.
        moveEntry(m_selected, event->key() == Qt::Key_Up ? m_selected - 1 : m_selected + 2);
        return;
    }
    QWidget::keyPressEvent(event);
}

TableSettingsForm::TableSettingsForm(std::vector<TableSettingsEntry> entries, double expandedRowHeight, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tableSettingsForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(8);
    column->addWidget(new DividerLine);
    column->addSpacing(4);
    column->addWidget(sectionLabel(QStringLiteral("Row height in expanded mode (pixels)")));
    // Rounded to a whole number, because rowHeight reads the field with toInt, which rejects a
    // fraction.
    m_rowHeight = new QLineEdit(QString::number(qRound64(expandedRowHeight)));
    m_rowHeight->setObjectName(QStringLiteral("rowHeightField"));
    m_rowHeight->setFont(controlFont(13));
    column->addWidget(m_rowHeight);
    m_error = plainLabel(QString(), 12, 400, QStringLiteral("errorText"));
    m_error->setObjectName(QStringLiteral("rowHeightError"));
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacing(8);
    column->addWidget(sectionLabel(QStringLiteral("Column Order")));
    m_list = new ColumnOrderList(std::move(entries));
    column->addWidget(m_list);
    column->addSpacing(4);
    column->addWidget(new DividerLine);
    // Any edit hides the message; the new text isn't checked until rowHeight is called again.
    connect(m_rowHeight, &QLineEdit::textEdited, m_error, &QWidget::hide);
}

std::optional<int> TableSettingsForm::rowHeight()
{
    bool ok = false;
    // " 120 " reads as 120; an empty field or "40.5" fails and gives none.
    const int height = m_rowHeight->text().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (height < kMinExpandedRowHeight || height > kMaxExpandedRowHeight) {
        m_error->setText(QStringLiteral("Row height must be between %1 and %2 pixels")
                             .arg(kMinExpandedRowHeight)
                             .arg(kMaxExpandedRowHeight));
        m_error->show();
        return std::nullopt;
    }
    return height;
}

std::vector<ai::ColumnPtr> TableSettingsForm::orderedColumns() const
{
    std::vector<ai::ColumnPtr> ordered;
    for (const TableSettingsEntry &entry : m_list->entries()) {
        // Fixed entries have no column, so letting them through would put null pointers in the
        // order.
        if (!entry.isFixed)
            ordered.push_back(entry.column);
    }
    return ordered;
}

QCoro::Task<> showTableSettingsDialog(QWidget *context, std::vector<ai::ColumnPtr> columns,
                                      TableSettingsActions actions, double expandedRowHeight)
{
    // The entries are separate from the table's own list, so reordering them has no effect on it
    // until applyColumnOrder runs.
    auto *form = new TableSettingsForm(tableSettingsEntries(columns), expandedRowHeight);
    ConfirmDialogOptions options;
    options.confirmLabel = QStringLiteral("Save");
    options.width = kDialogWidth;
    options.onConfirm = [form, actions = std::move(actions)] {
        // Checked before either callback, so a bad height saves neither the height nor the order.
        const std::optional<int> height = form->rowHeight();
        if (!height)
            return false;
        // Both callbacks are optional; calling an empty std::function would throw.
        if (actions.saveRowHeight)
            actions.saveRowHeight(static_cast<double>(*height));
        if (actions.applyColumnOrder)
            actions.applyColumnOrder(form->orderedColumns());
        return true;
    };
    auto asking = showConfirmDialog(context, QStringLiteral("Table Settings"), form, std::move(options));
    co_await std::move(asking);
}

} // namespace folvia::ui
