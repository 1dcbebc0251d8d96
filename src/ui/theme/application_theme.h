// SPDX-License-Identifier: MIT
#pragma once

#include <ui/theme/palette.h>

#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace folvia::ui {

// The application palette for stock widgets, built from a colour map: default
// text is "text" in both themes, so text without a colour of its own is
// always readable on "background".
QPalette buildApplicationPalette(const Palette &palette);

// The colours of scroll bars, tool tips, menus and menu bars, set on each
// such widget rather than on the application. Each kind takes only its own
// rules: Qt parses a widget's sheet for every widget that has one.
struct ThemedWidgetSheets {
    QString scrollBar;
    QString toolTip;
    QString menu;
    QString menuBar;
    const QString &forWidget(const QWidget *widget) const;
};
ThemedWidgetSheets buildThemedWidgetSheets(const Palette &palette);
bool takesThemedWidgetStyleSheet(const QWidget *widget);

// Fusion style plus the palette and the widget sheets of currentPalette(). Call it
// again after every theme change (ThemeApplier does); themeLook() announces
// each application.
void applyApplicationTheme(QApplication &app);
// The colour map the last application used, or null before the first.
const Palette *appliedApplicationPalette();

} // namespace folvia::ui
