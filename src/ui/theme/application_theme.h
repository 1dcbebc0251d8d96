// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/palette.h>

#include <QPalette>

class QApplication;

namespace folvia::ui {

// The application palette for stock widgets, built from a colour map: default
// text is "text" in both themes, so text without a colour of its own is
// always readable on "background".
QPalette buildApplicationPalette(const Palette &palette);

// The program's style (FolviaStyle, over Fusion) with the palette of
// currentPalette() for the application and its tool tips. Call it again
// after every theme change (ThemeApplier does); themeLook() announces each
// application.
void applyApplicationTheme(QApplication &app);
// The colour map the last application used, or null before the first.
const Palette *appliedApplicationPalette();

} // namespace folvia::ui
