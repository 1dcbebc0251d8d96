// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/sidebar/folder_color_panel.h>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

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

} // namespace
