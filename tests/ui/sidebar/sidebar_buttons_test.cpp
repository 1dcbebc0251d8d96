// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/sidebar/folder_color_panel.h>
#include <ui/sidebar/sidebar_bottom_bar.h>

#include <QAbstractButton>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Checks that the colour swatches and the two buttons at the foot of the sidebar show their focus
// mark for keyboard focus alone and have a name for screen readers. The focus checks run under the
// light and the dark theme, with a new widget for each pass given to the shared helper. The names
// are then read from separate instances.
TEST(ColorSwatches, ShowTheFocusMarkOnlyFromTheKeyboardAndHaveNames)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        for (const bool current : {false, true})
            folvia::test::expectFocusMarkOnlyFromKeyboard(new ColorSwatch(0xFF4CAF50, current),
                                                          QStringLiteral("swatch"));
    }
    ColorSwatch swatch(0xFF4CAF50, false);
    EXPECT_EQ(folvia::test::accessibleName(&swatch), QStringLiteral("#FF4CAF50"));
}

// The foot's two entries are painted by the bar; each is a button of its
// own for the keyboard and a screen reader.
TEST(SidebarFoot, EntriesShowTheFocusMarkOnlyFromTheKeyboardAndHaveNames)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        for (const bool settings : {true, false}) {
            auto *bar = new SidebarBottomBar;
            bar->setFixedWidth(250);
            QAbstractButton *entry = settings ? bar->settingsButton() : bar->toggleButton();
            // Margins run left, top, right, bottom and shrink the entry's rectangle to the part
            // checked: the settings entry loses 6 on the left, top and bottom but 2 on the right.
            const QMargins inset = settings ? QMargins(6, 6, 2, 6) : QMargins(2, 8, 2, 8);
            folvia::test::expectFocusMarkOnlyFromKeyboard(bar, entry->objectName(), entry->rect().marginsRemoved(inset),
                                                          entry);
        }
    }
    SidebarBottomBar bar;
    EXPECT_EQ(folvia::test::accessibleName(bar.settingsButton()), QStringLiteral("Settings"));
    EXPECT_EQ(folvia::test::accessibleName(bar.toggleButton()), QStringLiteral("Toggle Sidebar"));
}

} // namespace
