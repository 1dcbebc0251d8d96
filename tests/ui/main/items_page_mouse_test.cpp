// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include <ui/authoring/cell_overlay.h>
#include <ui/table/item_cell_delegate.h>

#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::authoring::AuthoringRig;
using test::authoring::kReadingList;
using test::ui::itemKey;

// A press on a custom cell's magic button opens the prompt palette for that
// cell; a press beside it opens the cell's editor instead.
TEST(ItemsPageMouse, TheMagicButtonOpensThePaletteAndAPressBesideItTheEditor)
{
    AuthoringRig rig;
    rig.seed(kReadingList, 4);
    rig.env.select(kReadingList);
    ItemsTable &page = rig.openPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const ai::ColumnPtr notes = page.state().addColumn(test::ui::textColumn(QStringLiteral("Notes to self")));
    // The column's cell has no valid rectangle until the table has laid it out, so the position is
    // polled before it is read.
    ASSERT_TRUE(waitUntil([&] { return page.cellRect(itemKey(1), notes->name).isValid(); }));
    // Taken once and used for both presses, in the viewport's coordinates; it holds only while
    // nothing scrolls or resizes the table in between.
    const QRect cell = page.cellRect(itemKey(1), notes->name);
    QWidget *viewport = page.mainView()->viewport();

    QTest::mouseMove(viewport, cell.center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, ItemCellDelegate::magicButtonRect(cell).center());
    // Waits for the cell as well as the palette, because the next lines dereference that optional.
    ASSERT_TRUE(waitUntil([&] { return rig.palette() != nullptr && rig.screens().paletteCell().has_value(); }));
    EXPECT_EQ(rig.screens().paletteCell()->first, itemKey(1));
    EXPECT_EQ(rig.screens().paletteCell()->second, notes->name);
    EXPECT_EQ(rig.screens().cellEditor(), nullptr);

    // The first palette's cell has to be cleared before the second press, or the last check could
    // not tell a leftover from a newly opened palette.
    QTest::keyClick(rig.palette(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !rig.screens().paletteCell().has_value(); }));
    // 24 pixels in from the left edge at mid-height: a cell starting at x = 200 is pressed at x =
    // 224.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(cell.left() + 24, cell.center().y()));
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() != nullptr; }));
    EXPECT_FALSE(rig.screens().paletteCell().has_value());
    rig.screens().cellEditor()->close();
    // Work begun by the palette or editor gets up to ten seconds to end before the rig is
    // destroyed.
    run(platform::whenSpawnedTasksEnd(nullptr, std::chrono::seconds(10)));
}

} // namespace
} // namespace folvia::ui
