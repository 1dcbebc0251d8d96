// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

namespace folvia::ui {

// Whether the platform currently shows a dark appearance (anything that is
// not light counts as dark). Tests and screenshots force it with the
// override; std::nullopt returns to the platform's own answer.
bool platformAppearanceIsDark();
void setPlatformAppearanceOverride(std::optional<bool> dark);

// Remembers the palette the platform gave the application before our own
// palette replaces it; applyApplicationTheme calls this first.
void rememberPlatformPalette();

} // namespace folvia::ui
