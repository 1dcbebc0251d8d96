// SPDX-License-Identifier: MIT
#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace folvia::ui {

// Fills a tab body with one transparent vertical scroll area and gives the
// layout of the column inside it, already set on the area; the caller fills
// the layout.
struct SettingsScrollColumn {
    QScrollArea *scroll;
    QWidget *column;
    QVBoxLayout *layout;
};
SettingsScrollColumn makeSettingsScrollColumn(QWidget *body, int spacing);

} // namespace folvia::ui
