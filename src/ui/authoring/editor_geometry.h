// SPDX-License-Identifier: MIT
#pragma once

#include <QPointF>
#include <QSizeF>

namespace folvia::ui {

// Where the floating editor stands and how large it is, in the page layer's
// coordinates.
struct EditorGeometry {
    QPointF position;
    double width = 400;
    double height = 400;
    bool operator==(const EditorGeometry &) const = default;
};

enum class ResizeCorner { topLeft, topRight, bottomLeft, bottomRight };

inline constexpr double kEditorMinWidth = 300;
inline constexpr double kEditorMaxWidth = 800;
inline constexpr double kEditorMinHeight = 200;
// How much of the editor a move keeps inside the window, and the lowest top.
inline constexpr double kEditorKeepInside = 50;
inline constexpr double kEditorMinTop = 70;

// One step of a header drag: the window stays reachable (50 inside each
// edge) and its top at least 70 down.
EditorGeometry movedBy(EditorGeometry geometry, QPointF delta, QSizeF window);
// One step of a corner drag: the width within [300, 800], the height at least
// 200; the position follows the pointer in full and is not clamped.
EditorGeometry resizedBy(EditorGeometry geometry, ResizeCorner corner, QPointF delta);
// Whether a drag of that corner moves the window.
bool cornerMovesWindow(ResizeCorner corner);
// The position moved so that the editor lies in the window (left and top 0
// when the window is smaller).
QPointF clampedIntoWindow(const EditorGeometry &geometry, QSizeF window);

} // namespace folvia::ui
