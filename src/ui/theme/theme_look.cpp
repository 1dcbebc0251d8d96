// SPDX-License-Identifier: MIT
#include <ui/theme/theme_look.h>

namespace folvia::ui {

// One process-wide signal object, built on first use, drives each recolour callback until its
// owner is destroyed.
ThemeLook &themeLook()
{
    static ThemeLook look;
    return look;
}

void followTheme(QObject *owner, std::function<void()> recolour)
{
    QObject::connect(&themeLook(), &ThemeLook::applied, owner, std::move(recolour));
}

} // namespace folvia::ui
