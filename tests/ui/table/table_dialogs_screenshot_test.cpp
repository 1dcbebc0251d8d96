// SPDX-License-Identifier: MIT
#include "table_dialogs_test_support.h"

#include "../controls/ui_test_support.h"

#include <ui/table/export_options_dialog.h>
#include <ui/table/table_settings_dialog.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::test::table {
namespace {

using namespace folvia::ui;

// A window painted in the theme's background, as the items page would be.
class PageBackground final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        // Fills the whole widget on every paint, so the area around a dialog has the theme's
        // colour in the picture.
        QPainter painter(this);
        painter.fillRect(rect(), paletteColor(u"background"));
    }
};

// Finds the dialog that is visible and not yet finished, or null. One that has answered can still
// be a child of the page, so being found is not enough to count as open.
ConfirmDialog *openDialog(QWidget &page)
{
    for (ConfirmDialog *d : page.findChildren<ConfirmDialog *>()) {
        if (d->isVisible() && !d->isFinished())
            return d;
    }
    return nullptr;
}

class TableDialogsOnScreen : public ::testing::TestWithParam<ThemeMode> {};

// Shows the two dialogs one after the other on the same page, compares each with its picture for
// the theme, and cancels it.
TEST_P(TableDialogsOnScreen, ExportOptionsAndTableSettings)
{
    ScopedTheme theme(GetParam());
    const QString mode = QString::fromLatin1(themeName(GetParam()));
    PageBackground page;
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    auto exportOptions = showExportOptionsDialog(&page);
    // The dialog is waited for, and the lookup below relies on this: it uses the result without a
    // null check.
    ASSERT_TRUE(waitUntil([&page] { return openDialog(page) != nullptr; }));
    auto *form = openDialog(page)->findChild<ExportOptionsForm *>();
    QTest::mouseClick(form->webLinksSwitch(), Qt::LeftButton);
    test::settle();
    // Looked up again after the click has settled, which also proves that the switch did not close
    // the dialog.
    ConfirmDialog *dialog = openDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->panel()->width(), 450);
    expectScreenReads(&page, QStringLiteral("export_options_") + mode);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The first dialog must be gone before the second is shown, or the next wait would be met by
    // the old one.
    ASSERT_TRUE(waitUntil([&page] { return openDialog(page) == nullptr; }));

    std::vector<ai::ColumnPtr> columns = {customColumn("Summary"), customColumn("Key findings"),
                                          customColumn("Method and sample"), customColumn("Limitations")};
    // The actions are left empty, as the dialog is cancelled and has nothing to apply.
    auto settings = showTableSettingsDialog(&page, columns, {}, 300.0);
    ASSERT_TRUE(waitUntil([&page] { return openDialog(page) != nullptr; }));
    test::settle();
    dialog = openDialog(page);
    EXPECT_EQ(dialog->panel()->width(), 450);
    expectScreenReads(&page, QStringLiteral("table_settings_") + mode);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&page] { return openDialog(page) == nullptr; }));
}

// The theme name becomes the suffix of the test name, the same text that ends the picture names.
INSTANTIATE_TEST_SUITE_P(Themes, TableDialogsOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(themeName(info.param)); });

} // namespace
} // namespace folvia::test::table
