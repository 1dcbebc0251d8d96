// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>

namespace folvia::ui {

// The family names the bundled font files declare.
inline constexpr auto kRobotoFlexFamily = "Roboto Flex";
inline constexpr auto kMaterialIconsFamily = "Material Icons";

// Registers the bundled fonts with the font database; later calls do
// nothing. Returns false when a file could not be registered.
bool loadBundledFonts();

// The interface font at a pixel size and CSS-style weight (400, 500, 600, 700).
QFont appFont(int pixelSize, int weight = 400);
// The icon font; a glyph is drawn by its ligature name, e.g. "wifi_off".
QFont iconFont(int pixelSize);

} // namespace folvia::ui
