// SPDX-License-Identifier: MIT
#include "settings_scroll_column.h"

#include <ui/controls/control_style.h>

#include <QScrollArea>
#include <QVBoxLayout>

namespace folvia::ui {

SettingsScrollColumn makeSettingsScrollColumn(QWidget *body, int spacing)
{
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(body);
    prepareTransparentScrollArea(scroll);
    outer->addWidget(scroll);

    auto *column = new QWidget;
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(column);
    // Room on the right for the scroll bar, below for the last row.
    layout->setContentsMargins(0, 0, 12, 24);
    layout->setSpacing(spacing);
    // In its place before the rows come: a widget given a new parent is
    // restyled, and its palette and font resolved again, with all it holds.
    setTransparentContent(scroll, column);
    return {scroll, column, layout};
}

} // namespace folvia::ui
