// SPDX-License-Identifier: MIT
#include "editor_geometry.h"

#include <algorithm>

namespace folvia::ui {

namespace {

// std::clamp with a range that may be empty (lower above upper): the lower
// bound wins, as a "raise to, then limit" reading gives.
double bound(double value, double lower, double upper)
{
    // With value 10, lower 50 and upper 20, min gives 10 and max then gives 50. std::clamp has
    // undefined behavior for such a range.
    return std::max(lower, std::min(value, upper));
}

} // namespace

EditorGeometry movedBy(EditorGeometry geometry, QPointF delta, QSizeF window)
{
    const double x = bound(geometry.position.x() + delta.x(), kEditorKeepInside - geometry.width,
                           window.width() - kEditorKeepInside);
    // The top is raised to 70 before the window limits apply, so a very low window overrides it:
    // at height 100 the upper limit is 50, and y ends at 50.
    const double raised = std::max(geometry.position.y() + delta.y(), kEditorMinTop);
    const double y = bound(raised, kEditorKeepInside - geometry.height, window.height() - kEditorKeepInside);
    geometry.position = QPointF(x, y);
    return geometry;
}

EditorGeometry resizedBy(EditorGeometry geometry, ResizeCorner corner, QPointF delta)
{
    const bool left = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomLeft;
    const bool top = corner == ResizeCorner::topLeft || corner == ResizeCorner::topRight;
    // Dragging a left corner leftwards gives a negative delta, so subtracting it widens the
    // editor.
    const double width = left ? geometry.width - delta.x() : geometry.width + delta.x();
    const double height = top ? geometry.height - delta.y() : geometry.height + delta.y();
    geometry.width = std::clamp(width, kEditorMinWidth, kEditorMaxWidth);
    geometry.height = std::max(height, kEditorMinHeight);
    // The whole delta is applied even when the size was limited. From width 310, a left corner
    // dragged 30 right stops at width 300 but still moves the position by 30.
    geometry.position += QPointF(left ? delta.x() : 0.0, top ? delta.y() : 0.0);
    return geometry;
}

bool cornerMovesWindow(ResizeCorner corner)
{
    return corner != ResizeCorner::bottomRight;
}

QPointF clampedIntoWindow(const EditorGeometry &geometry, QSizeF window)
{
    // The inner max keeps the upper limit from dropping below 0, which std::clamp requires.
    const double x = std::clamp(geometry.position.x(), 0.0, std::max(0.0, window.width() - geometry.width));
    const double y = std::clamp(geometry.position.y(), 0.0, std::max(0.0, window.height() - geometry.height));
    return QPointF(x, y);
}

} // namespace folvia::ui
