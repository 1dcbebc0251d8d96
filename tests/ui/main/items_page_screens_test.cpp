// SPDX-License-Identifier: MIT
#include "authoring_page_fixture.h"

#include <ui/authoring/cell_overlay.h>
#include <ui/controls/glass_panel.h>
#include <ui/table/items_header_view.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <QScrollBar>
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

// The colour a little inside a cell's left edge, where no text is drawn.
QRgb cellGround(QTableView *view, const QRect &cell)
{
    return view->viewport()->grab().toImage().pixel(cell.left() + 4, cell.center().y());
}

// The items page and the screens the program shows over it, driven by the
// mouse and the keyboard.
struct ScreensRig : AuthoringRig {
    ScreensRig()
    {
        seed(kReadingList, 4);
        env.select(kReadingList);
        ItemsTable &shown = openPage();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        notes = shown.state().addColumn(test::ui::textColumn(QStringLiteral("Notes to self")));
        shown.state().saveCellEdit(itemKey(1), notes->name, QStringLiteral("Read again"));
    }
    // What an editor or palette started (the model choice waits for the AI
    // service to start) ends before the services go.
    ~ScreensRig()
    {
        run(platform::whenSpawnedTasksEnd(nullptr, std::chrono::seconds(10)));
        test::processEvents();
    }
    ItemsTable &table() { return *page; }
    QTableView *view() { return page->mainView(); }
    QRect cell(int item, const QString &column) { return page->cellRect(itemKey(item), column); }

    ai::ColumnPtr notes;
};

// The cell whose palette is open keeps its highlight until the palette closes.
TEST(ItemsPageScreens, TheCellWhosePaletteIsOpenIsHighlighted)
{
    ScreensRig rig;
    const QRect cell = rig.cell(1, rig.notes->name);
    const QRect other = rig.cell(2, rig.notes->name);
    ASSERT_TRUE(cell.isValid());
    const QRgb plain = cellGround(rig.view(), cell);
    ASSERT_EQ(plain, cellGround(rig.view(), other));

    QTest::mouseClick(rig.view()->viewport(), Qt::RightButton, {}, cell.center());
    ASSERT_TRUE(waitUntil([&] { return rig.palette() != nullptr && rig.screens().paletteCell().has_value(); }));
    test::processEvents();
    const QRgb highlighted = cellGround(rig.view(), cell);
    EXPECT_NE(highlighted, plain);
    EXPECT_EQ(cellGround(rig.view(), other), plain);

    PromptPalette *palette = rig.palette();
    const QRect panel = palette->panel()->geometry();
    QTest::mouseClick(palette, Qt::LeftButton, {},
                      QPoint(panel.left() > 8 ? panel.left() - 4 : panel.right() + 4, panel.bottom() + 4));
    ASSERT_TRUE(waitUntil([&] { return !rig.screens().paletteCell().has_value(); }));
    test::processEvents();
    // The focus is back on the table, whose current row keeps its lighter
    // tint; the palette's highlight is gone.
    EXPECT_NE(cellGround(rig.view(), cell), highlighted);
    EXPECT_EQ(cellGround(rig.view(), other), plain);
}

// A column made from a prompt in a table wider than the window is scrolled
// into view once it is laid out.
TEST(ItemsPageScreens, ANewAiColumnIsScrolledIntoView)
{
    ScreensRig rig;
    for (int i = 0; i < 6; ++i)
        rig.table().state().addColumn(test::ui::textColumn(QStringLiteral("Wide %1").arg(i), 300.0));
    rig.savePrompts(
        {ai::CustomPrompt(QStringLiteral("Summary"), QString(), QStringLiteral("gpt-4o"), false, false, true, false)});
    QTest::mouseClick(rig.table().toolbar()->button(QStringLiteral("toolbarAddColumn")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().aiPanel() != nullptr; }));
    QTest::mouseClick(rig.screens().aiPanel()->templateRow(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rig.table().model().columnOfKey(QStringLiteral("summary")) >= 0; }));

    QScrollBar *bar = rig.view()->horizontalScrollBar();
    const int column = rig.table().model().columnOfKey(QStringLiteral("summary"));
    ItemsHeaderView *header = rig.table().mainHeader();
    EXPECT_TRUE(waitUntil([&] {
        const int left = header->sectionViewportPosition(column);
        return bar->maximum() > 0 && bar->value() == bar->maximum() && left >= 0 &&
               left + header->sectionSize(column) <= rig.view()->viewport()->width();
    })) << bar->value()
        << " of " << bar->maximum();
}

// The table takes the keyboard: a click gives it the focus and a current
// cell, the arrows move it, Enter opens the editor of a custom cell, and
// the focus comes back when the editor closes (here by a press outside
// it). The current row is drawn.
TEST(ItemsPageScreens, TheTableTakesTheKeyboard)
{
    ScreensRig rig;
    QTableView *view = rig.view();
    EXPECT_NE(view->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rig.cell(0, QStringLiteral("title")).center());
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    EXPECT_EQ(view->currentIndex().row(), 0);

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    const QRgb current = cellGround(view, rig.cell(1, QStringLiteral("author")));
    const QRgb plain = cellGround(view, rig.cell(2, QStringLiteral("author")));
    EXPECT_NE(current, plain);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->currentIndex().data(ItemsTableModel::ColumnKeyRole).toString(), rig.notes->name);

    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() && rig.screens().cellEditor()->editor(); }));
    EXPECT_EQ(rig.screens().cellEditor()->editor()->text(), QStringLiteral("Read again"));
    CellOverlay *overlay = rig.screens().cellEditor();
    const QRect editor = overlay->editor()->geometry();
    QTest::mouseClick(overlay, Qt::LeftButton, {},
                      QPoint(editor.left() > 40 ? editor.left() - 30 : editor.right() + 30, editor.center().y()));
    ASSERT_TRUE(waitUntil([&] { return rig.screens().cellEditor() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }));
    EXPECT_EQ(view->currentIndex().row(), 1);
}

} // namespace
} // namespace folvia::ui
