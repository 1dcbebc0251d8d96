// SPDX-License-Identifier: MIT
#pragma once

#include <ai/column_store.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/glass_panel.h>
#include <ui/controls/themed_button.h>

#include <gtest/gtest.h>

#include <support/test_support.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace folvia::test::table {

// Builds custom columns and a shown host window for the dialog tests. A test opens a dialog over
// the window, waits for it, works on it and waits for it to close; the waits and the lookup share
// one rule for what counts as open. A column given no name gets one derived from its display name.
inline ai::ColumnPtr customColumn(const QString &displayName, const QString &name = QString())
{
    auto column = std::make_shared<ai::CustomColumn>();
    column->displayName = displayName;
    column->name = name.isEmpty() ? ai::deriveColumnName(displayName) : name;
    column->aiConfig = ai::disabledAiConfig();
    return column;
}

// A shown window for dialogs to open over.
struct DialogWindow {
    DialogWindow()
    {
        window.resize(900, 700);
        window.show();
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The dialog still open (one that answered may wait for deletion).
    ui::ConfirmDialog *dialog() const
    {
        for (ui::ConfirmDialog *d : window.findChildren<ui::ConfirmDialog *>()) {
            if (d->isVisible() && !d->isFinished())
                return d;
        }
        // Null when no dialog is open, so callers wait for the dialog before they use the result.
        return nullptr;
    }
    bool dialogOpen() const { return dialog() != nullptr; }
    bool waitForDialog() const
    {
        return waitUntil([this] { return dialogOpen(); });
    }
    bool waitForClosed() const
    {
        return waitUntil([this] { return !dialogOpen(); });
    }
    QWidget window;
};

} // namespace folvia::test::table
