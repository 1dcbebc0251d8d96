// SPDX-License-Identifier: MIT
#include <ui/table/view_mode.h>

#include <algorithm>
#include <cmath>

namespace folvia::ui {

QString viewModeName(ViewMode mode)
{
    switch (mode) {
    case ViewMode::compact:
        return QStringLiteral("compact");
    case ViewMode::expanded:
        return QStringLiteral("expanded");
    case ViewMode::comfortable:
        break;
    }
    return QStringLiteral("comfortable");
}

// Compares against viewModeName, so the two directions cannot drift apart. The match is exact,
// including case.
ViewMode viewModeFromName(const QString &name)
{
    for (ViewMode mode : {ViewMode::compact, ViewMode::comfortable, ViewMode::expanded}) {
        if (viewModeName(mode) == name)
            return mode;
    }
    return ViewMode::comfortable;
}

// compact, comfortable, expanded and then compact again.
ViewMode nextViewMode(ViewMode mode)
{
    switch (mode) {
    case ViewMode::compact:
        return ViewMode::comfortable;
    case ViewMode::comfortable:
        return ViewMode::expanded;
    case ViewMode::expanded:
        break;
    }
    return ViewMode::compact;
}

// Only the expanded mode reads expandedRowHeight; the other two have fixed metrics.
RowMetrics rowMetrics(ViewMode mode, double expandedRowHeight)
{
    switch (mode) {
    case ViewMode::compact:
        return {40, 1, 0};
    case ViewMode::expanded: {
        // A stored height that is not a usable number falls back to the default.
        const double height = std::isfinite(expandedRowHeight) && expandedRowHeight >= 40.0
                                  ? std::min(expandedRowHeight, 2000.0)
                                  : kDefaultExpandedRowHeight;
        // A height of 60.4 gives 60 with 2 lines, and 300 gives 300 with up to 100 lines. 5000 is
        // cut to 2000, while 39 or NaN becomes 300. Rows no higher than the comfortable 85 keep
        // its 2 lines.
        return {static_cast<int>(std::lround(height)), height > 85.0 ? 100 : 2, 16};
    }
    case ViewMode::comfortable:
        break;
    }
    return {85, 2, 16};
}

} // namespace folvia::ui
