// SPDX-License-Identifier: MIT
#include "scroll_list_box.h"

#include "control_style.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace folvia::ui {

// Stacks row widgets in a vertical layout inside a scroll area, where a stretch stays the last
// item to keep the rows at the top, and adding, counting and clearing all work around it.
ScrollListBox::ScrollListBox(QWidget *parent)
    : QScrollArea(parent), m_rows(new QWidget), m_layout(new QVBoxLayout(m_rows))
{
    prepareTransparentScrollArea(this);
    setFixedHeight(kHeight);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setTransparentContent(this, m_rows);
}

void ScrollListBox::addRow(QWidget *row)
{
    m_layout->insertWidget(m_layout->count() - 1, row);
}

void ScrollListBox::clearRows()
{
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        // takeAt only detaches the layout item, so widget and item are each deleted here.
        delete item->widget();
        delete item;
    }
}

int ScrollListBox::rowCount() const
{
    return m_layout->count() - 1;
}

QWidget *ScrollListBox::row(int index) const
{
    // Also keeps the stretch, which has no widget, out of reach: with three rows the layout holds
    // four items, and index 3 gives null.
    if (index < 0 || index >= rowCount())
        return nullptr;
    return m_layout->itemAt(index)->widget();
}

void ScrollListBox::ensureRowVisible(int index)
{
    if (QWidget *w = row(index))
        ensureWidgetVisible(w, 0, 0);
}

} // namespace folvia::ui
