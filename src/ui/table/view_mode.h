// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::ui {

// Row density of the items table, in the order VIEW cycles through.
enum class ViewMode { compact, comfortable, expanded };

// "compact", "comfortable" or "expanded": the stored form.
QString viewModeName(ViewMode mode);
// The mode of that name; comfortable for any other text.
ViewMode viewModeFromName(const QString &name);
ViewMode nextViewMode(ViewMode mode);

// How a mode sizes the rows: every row of the body and the frozen pane has
// the same height, so the views never measure their contents.
struct RowMetrics {
    int height = 85;
    int lines = 2;
    int inset = 16;
};
RowMetrics rowMetrics(ViewMode mode, double expandedRowHeight);

inline constexpr double kDefaultExpandedRowHeight = 300.0;

} // namespace folvia::ui
