// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QStringView>

namespace folvia::ui {

namespace sidebar_keys {
inline constexpr QStringView kBackground = u"sideBarBackground";
inline constexpr QStringView kText = u"sidebarText";
inline constexpr QStringView kSelected = u"sidebarSelected";
inline constexpr QStringView kHoverBackground = u"sidebarHoverBackground";
} // namespace sidebar_keys

// A colour of the current palette, looked up when painting.
QColor sidebarColor(QStringView key);
// The interface font at a pixel size and weight (400, 500, 600, 700).
QFont sidebarFont(int pixelSize, int weight);

} // namespace folvia::ui
