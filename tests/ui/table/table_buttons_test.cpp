// SPDX-License-Identifier: MIT
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/table/column_header_menu.h>
#include <ui/table/toolbar_button.h>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Runs menu entries and toolbar buttons through a shared helper that expects the focus mark from
// keyboard focus only. Each widget is built anew for every combination of theme and state, so one
// case leaves nothing behind for the next. The menu entry must also give its label as its
// accessible name.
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

// The toolbar's buttons paint themselves, the filled ADD COLUMN too, labelled
// or compact.
TEST(ToolbarButtons, ShowTheFocusMarkOnlyFromTheKeyboard)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        for (const bool filled : {false, true}) {
            // Two themes, filled or not and compact or not make eight buttons; the label passed to
            // the helper names the two flags but not the theme.
            for (const bool compact : {false, true}) {
                auto *button = new ToolbarButton(QStringLiteral("download"), QStringLiteral("EXPORT"), Qt::darkGreen);
                button->setFilled(filled);
                button->setCompact(compact);
                // Sized after both flags are set, so that the size hint is that of the state under
                // test.
                button->resize(button->sizeHint());
                folvia::test::expectFocusMarkOnlyFromKeyboard(
                    button, QStringLiteral("toolbar button, filled %1, compact %2").arg(filled).arg(compact));
            }
        }
    }
}

} // namespace
