// SPDX-License-Identifier: MIT
#include <ui/theme/theme_mode.h>

#include <stdexcept>
#include <string>

namespace folvia::ui {

// Converts the theme choice to and from its stored number and to a text form. The switch spells
// out each number, so 3 or -1 throws instead of becoming an invalid enum value.
ThemeMode themeModeFromIndex(int index)
{
    switch (index) {
    case 0:
        return ThemeMode::system;
    case 1:
        return ThemeMode::light;
    case 2:
        return ThemeMode::dark;
    default:
        throw std::out_of_range("Theme mode index out of range 0..2: " + std::to_string(index));
    }
}

int themeModeIndex(ThemeMode mode)
{
    return static_cast<int>(mode);
}

QString themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("ThemeMode.system");
    case ThemeMode::light:
        return QStringLiteral("ThemeMode.light");
    case ThemeMode::dark:
        return QStringLiteral("ThemeMode.dark");
    }
    // Reached only by a value cast from outside the enum, as each enumerator returns above.
    return QStringLiteral("ThemeMode.system");
}

} // namespace folvia::ui
