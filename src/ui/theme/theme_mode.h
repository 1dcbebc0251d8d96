// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::ui {

// The user's colour theme choice. The numbers are the stored form (the
// app_theme_mode preference), so the order must never change.
enum class ThemeMode { system = 0, light = 1, dark = 2 };

// 0 system, 1 light, 2 dark; any other number throws std::out_of_range.
ThemeMode themeModeFromIndex(int index);
int themeModeIndex(ThemeMode mode);
// "ThemeMode." followed by the value name, e.g. "ThemeMode.dark".
QString themeModeText(ThemeMode mode);

} // namespace folvia::ui
