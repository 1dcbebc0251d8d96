// SPDX-License-Identifier: MIT
#include "prompt_row_list.h"

#include "prompt_row.h"

#include <ui/controls/control_style.h>
#include <ui/controls/icon_button.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia::ui {

namespace {

// The line that shows where a dragged row will be dropped.
class DropIndicator : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Keeps a PromptRow for each prompt, making missing rows in batches, and turns a drag on a
    // row's handle into one reorder request. setPrompts refills the rows it has, adds a first
    // batch and leaves the rest to scheduleMoreRows, which queues itself again until no row is
    // missing. During a drag eventFilter sees the handle's mouse events: a press stores
    // m_pressedIndex, moveDrag shows the drop line, endDrag emits the request, and cancelDrag
    // clears the state. Rows are not moved here; the new order arrives through setPrompts.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteColor(u"primary"));
        painter.drawRoundedRect(QRectF(rect()), 1.5, 1.5);
    }
};

constexpr int kIndicatorHeight = 3;

} // namespace

PromptRowList::PromptRowList(ai::AIService &ai, QWidget *parent)
    : QWidget(parent), m_ai(&ai), m_layout(new QVBoxLayout(this)), m_indicator(new DropIndicator(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kRowSpacing);
    m_indicator->hide();
    // The line lies over the rows and must not take mouse events meant for them.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PromptRowList::setPrompts(const QList<ai::CustomPrompt> &prompts)
{
    // A drag ends here without a request, before the rows change, so that cancelDrag still finds
    // the raised row at its index.
    if (m_dragging)
        cancelDrag();
    m_prompts = prompts;
    // Surplus rows go from the end: with 10 rows and 7 prompts, rows 9, 8 and 7 go and rows 0 to 6
    // are refilled.
    while (m_rows.size() > m_prompts.size()) {
        PromptRow *row = m_rows.takeLast();
        m_layout->removeWidget(row);
        row->hide();
        // Not deleted at once, as the call may come from a listener to a signal this very row is
        // emitting.
        row->deleteLater();
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setPrompt(i, m_prompts.at(i));
    // With 100 prompts and no rows this makes 24; the queued batches then bring the count to 88
    // and to 100.
    addRows(kFirstRows);
    scheduleMoreRows();
}

void PromptRowList::finishRows()
{
    addRows(m_prompts.size());
}

void PromptRowList::addRows(qsizetype count)
{
    // count is how many rows to add, not the total: 90 prompts, 88 rows and a count of 64 give an
    // end of 90.
    const qsizetype end = std::min(m_prompts.size(), m_rows.size() + count);
    while (m_rows.size() < end) {
        const qsizetype index = m_rows.size();
        auto *row = new PromptRow(*m_ai, this);
        row->setPrompt(index, m_prompts.at(index));
        row->handle()->installEventFilter(this);
        connect(row, &PromptRow::titleClicked, this, &PromptRowList::titleClicked);
        connect(row, &PromptRow::promptChanged, this, &PromptRowList::promptChanged);
        connect(row, &PromptRow::deleteClicked, this, &PromptRowList::deleteClicked);
        m_layout->addWidget(row);
        // The first row follows the anchor, a later one the delete button of the row above. The
        // anchor is null if it was not set or has been destroyed, and then the row's place in the
        // Tab chain is left alone.
        QWidget *before = index == 0 ? m_tabAnchor.data() : m_rows.at(index - 1)->deleteButton();
        if (before)
            row->placeTabsAfter(before);
        m_rows.push_back(row);
    }
}

void PromptRowList::scheduleMoreRows()
{
    // The flag allows one queued batch at a time, however often setPrompts is called.
    if (m_moreRowsScheduled || hasAllRows())
        return;
    m_moreRowsScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before scheduleMoreRows is called again, which would otherwise return at
            // once and leave the remaining rows unmade.
            m_moreRowsScheduled = false;
            addRows(kRowBatch);
            scheduleMoreRows();
        },
        Qt::QueuedConnection);
}

qsizetype PromptRowList::insertionIndexAt(int y) const
{
    // Rows are laid out top to bottom: the first row whose middle lies below
    // y is the one the drop goes before.
    qsizetype low = 0;
    // Binary search: rows before low have their middle at or above y, rows from high on have it
    // below. With middles at 20, 68 and 116 and y at 70, low goes to 2, then high to 2, and the
    // result is 2. Below the last middle the result is the row count.
    qsizetype high = m_rows.size();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (m_rows.at(mid)->geometry().center().y() <= y)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

PromptRow *PromptRowList::rowOfHandle(QObject *handle) const
{
    for (PromptRow *row : m_rows) {
        if (row->handle() == handle)
            return row;
    }
    return nullptr;
}

bool PromptRowList::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (PromptRow *row = rowOfHandle(watched)) {
            m_pressedIndex = row->index();
            // Kept in global coordinates, because the handle's own are relative to the handle
            // while the drop is worked out in the list's.
            m_pressPos = mouse->globalPosition().toPoint();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves without a press on a handle before them are passed on.
        if (!m_pressedIndex || !(mouse->buttons() & Qt::LeftButton))
            break;
        moveDrag(mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressedIndex || mouse->button() != Qt::LeftButton)
            break;
        endDrag(mouse->globalPosition().toPoint());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PromptRowList::moveDrag(const QPoint &globalPos)
{
    if (!m_dragging) {
        // Keeps a slightly shaky click from becoming a drag: with a start distance of 10, a move
        // by (4, 5) counts 9 and does nothing, while (6, 5) counts 11 and starts the drag.
        if ((globalPos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        PromptRow *dragged = m_rows.at(*m_pressedIndex);
        dragged->setDragged(true);
        dragged->handle()->setCursor(Qt::ClosedHandCursor);
        // Rows made after the indicator are stacked above it, so it has to be raised to be seen.
        m_indicator->raise();
        m_indicator->show();
    }
    const qsizetype insertAt = insertionIndexAt(mapFromGlobal(globalPos).y());
    // The line sits in the gap above the row the drop goes before, or below
    // the last row.
    int y = 0;
    // For a row with its top at 96 the line starts at 96 - (8 + 3) / 2 = 91, inside the gap from
    // 88 to 95. Below a last row with its bottom at 95 it starts at 95 + 1 + (8 - 3) / 2 = 98.
    if (m_rows.isEmpty())
        y = 0;
    else if (insertAt < m_rows.size())
        y = m_rows.at(insertAt)->geometry().top() - (insertAt == 0 ? 0 : (kRowSpacing + kIndicatorHeight) / 2);
    else
        y = m_rows.last()->geometry().bottom() + 1 + (kRowSpacing - kIndicatorHeight) / 2;
    // Keeps the line inside the list: at a height of 96 a y of 98 becomes 93. The inner max keeps
    // the upper bound from dropping below 0, which std::clamp does not allow.
    m_indicator->setGeometry(0, std::clamp(y, 0, std::max(0, height() - kIndicatorHeight)), width(), kIndicatorHeight);
}

void PromptRowList::endDrag(const QPoint &globalPos)
{
    // Both values are copied first because cancelDrag clears them.
    const qsizetype oldIndex = *m_pressedIndex;
    const bool dragged = m_dragging;
    cancelDrag();
    if (!dragged)
        return;
    // Dropping row 1 between rows 3 and 4 emits (1, 4). The drag state is already cleared, so a
    // listener may call setPrompts straight away.
    emit reorderRequested(oldIndex, insertionIndexAt(mapFromGlobal(globalPos).y()));
}

void PromptRowList::cancelDrag()
{
    if (m_pressedIndex && *m_pressedIndex < m_rows.size()) {
        PromptRow *row = m_rows.at(*m_pressedIndex);
        // Does nothing after a press that never became a drag, as the row was not raised.
        row->setDragged(false);
        row->handle()->setCursor(Qt::OpenHandCursor);
    }
    m_pressedIndex.reset();
    m_dragging = false;
    m_indicator->hide();
}

} // namespace folvia::ui
