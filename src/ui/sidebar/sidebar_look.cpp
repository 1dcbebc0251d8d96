// SPDX-License-Identifier: MIT
#include <ui/sidebar/sidebar_look.h>

#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>

namespace folvia::ui {

// Forwards to the theme's palette and font functions on each call and keeps no copy.
QColor sidebarColor(QStringView key)
{
    return themeColor(key);
}

QFont sidebarFont(int pixelSize, int weight)
{
    return appFont(pixelSize, weight);
}

} // namespace folvia::ui
