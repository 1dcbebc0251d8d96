// SPDX-License-Identifier: MIT
#include "table_dialogs_test_support.h"

#include <ui/table/dialog_parts.h>
#include <ui/table/table_settings_dialog.h>

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::test::table {
namespace {

using namespace folvia::ui;

// Checks the table settings dialog from its list rules up to real mouse and key input. The first
// tests call the entry and reorder functions directly; the fixture then opens the dialog with
// actions that record what is saved, so a test can tell a save from a refusal or a cancel. The
// last test drags through a list too long for its box. Orders are compared by display name, with
// the three fixed rows at indexes 0 to 2 and custom columns from 3.
QStringList names(const std::vector<TableSettingsEntry> &entries)
{
    QStringList out;
    for (const TableSettingsEntry &e : entries)
        out << e.displayName;
    return out;
}

QStringList names(const std::vector<ai::ColumnPtr> &columns)
{
    QStringList out;
    for (const ai::ColumnPtr &c : columns)
        out << c->displayName;
    return out;
}

TEST(TableSettingsEntries, FixedColumnsFirstAndHiddenColumnsLeftOut)
{
    // The explicit name with a leading underscore is what marks this column as hidden; its display
    // name plays no part.
    const std::vector<ai::ColumnPtr> columns = {customColumn("Hidden", "_hidden"), customColumn("Summary"),
                                                customColumn("Method")};
    const auto entries = tableSettingsEntries(columns);
    EXPECT_EQ(names(entries), (QStringList{"Title", "Author", "Sources", "Summary", "Method"}));
    EXPECT_EQ(entries[2].name, "notes");
    EXPECT_TRUE(entries[2].isFixed);
    EXPECT_FALSE(entries[3].isFixed);
    // Compares pointers: the entry refers to the given column object and not to a copy. Index 3 is
    // columns[1], because the hidden columns[0] gets no entry.
    EXPECT_EQ(entries[3].column, columns[1]);

    // The hidden column keeps its place in front when the order is applied.
    const auto order = orderWithHiddenFirst(columns, {columns[2], columns[1]});
    // Only the two visible columns were passed in the new order; the hidden one is put back from
    // the full list.
    EXPECT_EQ(names(order), (QStringList{"Hidden", "Method", "Summary"}));
}

// The drop index counts the list as it was before the entry is taken out. With A, B, C at 3, 4, 5,
// moving A from 3 to 5 drops it before C, so it ends at index 4. Targets among the fixed rows are
// raised to index 3, and targets past the end mean the last place.
TEST(TableSettingsEntries, ReorderRule)
{
    struct Case {
        const char *what;
        int customCount;
        int from;
        int to;
        QStringList expected;
    };
    const QStringList fixed = {"Title", "Author", "Sources"};
    const std::vector<Case> cases = {
        {"up one", 3, 5, 4, fixed + QStringList{"A", "C", "B"}},
        {"down one (the drop index counts the moved entry)", 3, 3, 5, fixed + QStringList{"B", "A", "C"}},
        {"down past the end", 3, 3, 6, fixed + QStringList{"B", "C", "A"}},
        {"far past the end", 3, 3, 60, fixed + QStringList{"B", "C", "A"}},
        {"onto the fixed rows", 3, 5, 1, fixed + QStringList{"C", "A", "B"}},
        {"to the very top", 3, 4, 0, fixed + QStringList{"B", "A", "C"}},
        {"a fixed entry stays", 3, 0, 5, fixed + QStringList{"A", "B", "C"}},
        {"the only custom column never goes above the fixed ones", 1, 3, 0, fixed + QStringList{"A"}},
        {"the only custom column onto Sources", 1, 3, 2, fixed + QStringList{"A"}},
        {"no move", 3, 4, 4, fixed + QStringList{"A", "B", "C"}},
        {"an index outside the list does nothing", 3, 9, 0, fixed + QStringList{"A", "B", "C"}},
    };
    for (const Case &c : cases) {
        std::vector<ai::ColumnPtr> columns;
        for (int i = 0; i < c.customCount; ++i)
            columns.push_back(customColumn(QString(QChar(u'A' + i))));
        // Reordering changes the entries in place, so each case starts from a fresh list.
        auto entries = tableSettingsEntries(columns);
        reorderTableSettingsEntries(entries, c.from, c.to);
        EXPECT_EQ(names(entries), c.expected) << c.what;
    }
}

// Opens the dialog over four columns, one of them hidden, and records each applied order and each
// saved height. Empty records after a step mean that nothing was saved.
class TableSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        columns = {customColumn("Hidden", "_hidden"), customColumn("Summary"), customColumn("Method"),
                   customColumn("Findings")};
        TableSettingsActions actions;
        actions.applyColumnOrder = [this](std::vector<ai::ColumnPtr> order) { applied.push_back(std::move(order)); };
        actions.saveRowHeight = [this](double height) { heights.push_back(height); };
        auto task = showTableSettingsDialog(&host.window, columns, std::move(actions), 300.0);
        running = std::make_unique<QCoro::Task<>>(std::move(task));
        // The form is looked up only once the dialog is open, as it is found among the window's
        // children.
        ASSERT_TRUE(host.waitForDialog());
        form = host.window.findChild<TableSettingsForm *>();
        ASSERT_NE(form, nullptr);
    }

    // Needs an open dialog: the lookup gives null otherwise and is used unchecked.
    void pressSave() { QTest::mouseClick(host.dialog()->confirmButton(), Qt::LeftButton); }

    DialogWindow host;
    std::vector<ai::ColumnPtr> columns;
    // One element for each save, so the size also shows that a save applied the order exactly
    // once.
    std::vector<std::vector<ai::ColumnPtr>> applied;
    std::vector<double> heights;
    // Keeps the dialog's task for the length of the test. Declared after the records and the
    // window, it is destroyed before them.
    std::unique_ptr<QCoro::Task<>> running;
    // Not owned; it belongs to the widget tree under the host window.
    TableSettingsForm *form = nullptr;
};

// An untouched dialog still calls both actions on Save. The applied order holds the visible
// columns only, without the hidden columns[0].
TEST_F(TableSettingsDialogTest, SavingWithoutChangesStoresTheSameOrderAndHeight)
{
    EXPECT_EQ(form->rowHeightField()->text(), "300");
    EXPECT_EQ(host.dialog()->confirmButton()->text(), "Save");
    pressSave();
    ASSERT_TRUE(host.waitForClosed());
    EXPECT_EQ(heights, std::vector<double>{300.0});
    ASSERT_EQ(applied.size(), 1u);
    // The very column objects, AI settings and all, in the same order.
    EXPECT_EQ(applied[0], (std::vector<ai::ColumnPtr>{columns[1], columns[2], columns[3]}));
}

TEST_F(TableSettingsDialogTest, RowHeightMustBeAWholeNumberWithinTheBounds)
{
    struct Case {
        QString text;
        bool saves;
        // True where the error label must appear: the text is a whole number but out of bounds.
        // Text that is no whole number is refused without it.
        bool explains;
    };
    const std::vector<Case> refused = {
        {"250.5", false, false}, {"abc", false, false}, {"", false, false},
        {"0", false, true},      {"-20", false, true},  {"5000", false, true},
    };
    for (const Case &c : refused) {
        form->rowHeightField()->setText(c.text);
        pressSave();
        // Lets pending events run first, so that a dialog about to close would be seen as closed
        // by the next check.
        test::processEvents();
        EXPECT_TRUE(host.dialogOpen()) << c.text.toStdString();
        EXPECT_EQ(form->rowHeightError()->isVisible(), c.explains) << c.text.toStdString();
        // The label is hidden by hand, so that each case shows whether its own press brought it
        // up.
        form->rowHeightError()->hide();
    }
    // Checked after all six refusals: a bad height holds back the column order as well.
    EXPECT_TRUE(heights.empty());
    EXPECT_TRUE(applied.empty());

    // Spaces around the number are accepted, and 250 is saved.
    form->rowHeightField()->setText(" 250 ");
    pressSave();
    ASSERT_TRUE(host.waitForClosed());
    EXPECT_EQ(heights, std::vector<double>{250.0});
}

TEST_F(TableSettingsDialogTest, DraggingAHandleReordersAndOnlyCustomRowsMove)
{
    ColumnOrderList *list = form->orderList();
    ASSERT_EQ(names(list->entries()), (QStringList{"Title", "Author", "Sources", "Summary", "Method", "Findings"}));

    // Findings up above Summary, by its handle.
    const QPoint start = list->handleRect(5).center();
    // Two pixels into row 3, the upper part of Summary, so the entry is dropped above it and not
    // below.
    const QPoint end(start.x(), list->rowRect(3).top() + 2);
    QTest::mousePress(list, Qt::LeftButton, {}, start);
    QTest::mouseMove(list, QPoint(start.x(), (start.y() + end.y()) / 2));
    QTest::mouseMove(list, end);
    QTest::mouseRelease(list, Qt::LeftButton, {}, end);
    // Findings went from row 5 to row 3, which pushed Summary to 4 and Method to 5. The presses
    // below count on these new places.
    EXPECT_EQ(names(list->entries()), (QStringList{"Title", "Author", "Sources", "Findings", "Summary", "Method"}));

    // A press on the name, not the handle, drags nothing.
    const QPoint name(list->rowRect(4).center());
    // Row 4 is Summary now. The press drags nothing but does select the row, which the keyboard
    // step further down depends on.
    QTest::mousePress(list, Qt::LeftButton, {}, name);
    QTest::mouseMove(list, QPoint(name.x(), list->rowRect(0).center().y()));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(name.x(), list->rowRect(0).center().y()));
    EXPECT_EQ(names(list->entries()), (QStringList{"Title", "Author", "Sources", "Findings", "Summary", "Method"}));

    // A fixed row has no handle: dragging from its lock moves nothing.
    const QPoint lock = list->handleRect(0).center();
    QTest::mousePress(list, Qt::LeftButton, {}, lock);
    QTest::mouseRelease(list, Qt::LeftButton, {}, list->rowRect(5).center());
    EXPECT_EQ(names(list->entries()), (QStringList{"Title", "Author", "Sources", "Findings", "Summary", "Method"}));

    // The selected row (Summary, pressed above) moves with Alt+Down.
    list->setFocus();
    // Summary goes from row 4 to row 5 and changes places with Method. The press on the lock in
    // between has not taken over the selection.
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(names(list->entries()), (QStringList{"Title", "Author", "Sources", "Findings", "Method", "Summary"}));

    pressSave();
    ASSERT_TRUE(host.waitForClosed());
    ASSERT_EQ(applied.size(), 1u);
    // The fixed rows are left out of what is applied, and the order is that of both the drag and
    // the key move.
    EXPECT_EQ(names(applied[0]), (QStringList{"Findings", "Method", "Summary"}));
}

TEST_F(TableSettingsDialogTest, CancelAndAClickOutsideChangeNothing)
{
    // Both edits are made in the form first, so the empty records below prove that Cancel drops
    // real changes.
    form->orderList()->moveEntry(5, 3);
    form->rowHeightField()->setText("400");
    QTest::mouseClick(host.dialog()->cancelButton(), Qt::LeftButton);
    // Without this wait the first dialog could still count as open when the second one is waited
    // for.
    ASSERT_TRUE(host.waitForClosed());
    EXPECT_TRUE(heights.empty());
    EXPECT_TRUE(applied.empty());

    TableSettingsActions actions;
    actions.applyColumnOrder = [this](std::vector<ai::ColumnPtr> order) { applied.push_back(std::move(order)); };
    auto again = showTableSettingsDialog(&host.window, columns, std::move(actions), 300.0);
    ASSERT_TRUE(host.waitForDialog());
    // Sent to the native window and not to a chosen widget, so Qt itself finds what lies under the
    // point. The corner at 5, 5 is outside the dialog's panel.
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(host.waitForClosed());
    EXPECT_TRUE(applied.empty());
}

// A list longer than the dialog: holding a dragged entry at the bottom edge
// scrolls the list down to its end, and the entry lands where the pointer
// is then; at the top edge it scrolls back.
TEST(TableSettingsDrag, APointerAtTheEdgeScrollsTheList)
{
    DialogWindow host;
    std::vector<ai::ColumnPtr> columns;
    // Forty custom columns and the three fixed rows make 43 rows, indexes 0 to 42.
    for (int i = 0; i < 40; ++i)
        columns.push_back(customColumn(QStringLiteral("Column %1").arg(i, 2, 10, QLatin1Char('0'))));
    std::vector<std::vector<ai::ColumnPtr>> applied;
    TableSettingsActions actions;
    actions.applyColumnOrder = [&applied](std::vector<ai::ColumnPtr> order) { applied.push_back(std::move(order)); };
    auto task = showTableSettingsDialog(&host.window, columns, std::move(actions), 300.0);
    ASSERT_TRUE(host.waitForDialog());
    auto *list = host.window.findChild<ColumnOrderList *>();
    ASSERT_NE(list, nullptr);
    QAbstractScrollArea *box = nullptr;
    // Walks up from the list to the nearest scroll area around it, without relying on how many
    // widgets lie between.
    for (QWidget *w = list->parentWidget(); w && !box; w = w->parentWidget())
        box = qobject_cast<QAbstractScrollArea *>(w);
    ASSERT_NE(box, nullptr);
    // A maximum above 0 means the list is longer than its box. It is waited for, as the range may
    // be set only once the layout is done.
    ASSERT_TRUE(waitUntil([box] { return box->verticalScrollBar()->maximum() > 0; }));
    QScrollBar *bar = box->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);

    // "Column 00" by its handle, then held 4 px above the box's lower edge.
    const QPoint start = list->handleRect(3).center();
    QTest::mousePress(list, Qt::LeftButton, {}, start);
    QWidget *viewport = box->viewport();
    // Kept as a global point, because the list moves under a pointer that stays still: the same
    // point is a different place in the list after scrolling.
    const QPoint nearBottom = viewport->mapToGlobal(QPoint(start.x(), viewport->height() - 4));
    QTest::mouseMove(list, list->mapFromGlobal(nearBottom));
    EXPECT_TRUE(list->isAutoScrolling());
    // Waits for both the end of the range and the end of the scrolling, so the release does not
    // come in the middle of a step.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum() && !list->isAutoScrolling(); }));
    // Mapped again after the scroll; the position used for the move above would now be far up the
    // list.
    QTest::mouseRelease(list, Qt::LeftButton, {}, list->mapFromGlobal(nearBottom));
    EXPECT_EQ(list->entries().back().displayName, "Column 00");

    // Back up from the last row to the top edge: the list scrolls to its start.
    const QPoint last = list->handleRect(static_cast<int>(list->entries().size()) - 1).center();
    QTest::mousePress(list, Qt::LeftButton, {}, last);
    const QPoint nearTop = viewport->mapToGlobal(QPoint(last.x(), 3));
    QTest::mouseMove(list, list->mapFromGlobal(nearTop));
    // The same wait in the other direction: the bar is back at 0 and the scrolling has stopped by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == 0 && !list->isAutoScrolling(); }));
    QTest::mouseRelease(list, Qt::LeftButton, {}, list->mapFromGlobal(nearTop));
    // Dropped at the top, it still lands below the fixed rows.
    EXPECT_EQ(list->entries()[3].displayName, "Column 00");
    // Column 01 follows again, so the trip to the end and back restored the start of the list.
    EXPECT_EQ(list->entries()[4].displayName, "Column 01");

    // A pointer in the middle of the box does not scroll.
    QTest::mousePress(list, Qt::LeftButton, {}, list->handleRect(4).center());
    QTest::mouseMove(list, list->mapFromGlobal(viewport->mapToGlobal(QPoint(start.x(), viewport->height() / 2))));
    // The drag is still held here, so it is the distance from the edges that keeps the list still.
    EXPECT_FALSE(list->isAutoScrolling());
    QTest::mouseRelease(list, Qt::LeftButton, {}, list->handleRect(4).center());
}

} // namespace
} // namespace folvia::test::table
