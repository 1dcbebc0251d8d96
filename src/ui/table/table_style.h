// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPointF>
#include <QStringView>

namespace folvia::ui::table_style {

// Text sizes of the items page.
inline constexpr int kTextSize = 13;
inline constexpr int kHeaderTextSize = 12;
inline constexpr int kToolbarTextSize = 13;
inline constexpr int kHeaderHeight = 45;

// The colours the items page fixes in both themes (not palette keys).
inline constexpr QRgb kSystemBlue = 0xFF007AFF;
inline constexpr QRgb kSystemGreen = 0xFF34C759;
inline constexpr QRgb kSystemOrange = 0xFFFF9500;
inline constexpr QRgb kSystemPurple = 0xFFAF52DE;
inline constexpr QRgb kSystemTeal = 0xFF5AC8FA;
inline constexpr QRgb kAddColumnTop = 0xFF7C3AED;
inline constexpr QRgb kAddColumnMiddle = 0xFF6D28D9;
inline constexpr QRgb kAddColumnBottom = 0xFF5B21B6;
inline constexpr QRgb kProgressFallback = 0xFF2196F3;
inline constexpr QRgb kOffChip = 0x809E9E9E;
inline constexpr QRgb kWhite = 0xFFFFFFFF;

// The colours of the kinds of source text.
inline constexpr QRgb kAbstractColor = 0xFF007AFF;
inline constexpr QRgb kNotesColor = 0xFFF0A500;
inline constexpr QRgb kHighlightsColor = 0xFFE1C000;
inline constexpr QRgb kPdfColor = 0xFFFF6B6B;

// The toolbar's transitions: hover frames and icons, and the search bar.
inline constexpr int kToolbarHoverMs = 300;
inline constexpr int kSearchBarResizeMs = 200;
// The ease-in-out curve of the toolbar's transitions.
inline QEasingCurve toolbarEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace folvia::ui::table_style
