// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/table/column_header_menu.h>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

TEST(ColumnMenuEntries, ShowTheFocusMarkOnlyFromTheKeyboardAndHaveNames)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        for (const bool checked : {false, true}) {
            auto *entry =
                new ColumnMenuEntry(QStringLiteral("arrow_upward"), QStringLiteral("Sort Ascending"), checked);
            entry->setMinimumWidth(ColumnHeaderMenu::kWidth - 16);
            folvia::test::expectFocusMarkOnlyFromKeyboard(entry, QStringLiteral("column menu entry"));
        }
    }
    ColumnMenuEntry entry(QStringLiteral("delete"), QStringLiteral("Delete Column"), false);
    EXPECT_EQ(folvia::test::accessibleName(&entry), QStringLiteral("Delete Column"));
}

} // namespace
