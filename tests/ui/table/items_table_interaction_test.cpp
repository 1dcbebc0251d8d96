// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <support/side_connection.h>

#include <ui/table/column_header_menu.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>

#include <platform/sqlite/database.h>

#include <QContextMenuEvent>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::itemKey;
using test::ui::kReadingList;
using test::ui::kThesis;

// The titles in the order shown, as one line.
std::string shownTitles(const ItemsTable &page)
{
    QStringList titles;
    for (int r = 0; r < page.proxy().rowCount(); ++r)
        titles << page.proxy().index(r, ItemsTableModel::kTitleColumn).data().toString();
    return titles.join(QStringLiteral(", ")).toStdString();
}

// The findings of item i: an order of its own, unlike the titles'.
QString findingOf(int i)
{
    // Since 5 and 12 share no factor, items 0 to 11 get twelve different numbers: 0, 5, 10, 3, 8,
    // 1 and so on. The two-digit zero padding makes text order equal number order; without it "10"
    // would sort before "2".
    return QStringLiteral("finding %1").arg((i * 5) % 12, 2, 10, QLatin1Char('0'));
}

// Builds the expected line for an ascending sort by findings: item 0 has 00, item 5 has 01 and
// item 10 has 02, so it starts "Paper 000, Paper 005, Paper 010". The count must stay within 12,
// because findings repeat after that and std::sort gives equal elements no fixed order. The title
// pattern has to match the seeded titles.
std::string titlesByFinding(int count)
{
    std::vector<int> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        items[static_cast<size_t>(i)] = i;
    std::sort(items.begin(), items.end(), [](int a, int b) { return findingOf(a) < findingOf(b); });
    QStringList titles;
    for (int i : items)
        titles << QStringLiteral("Paper %1").arg(i, 3, 10, QLatin1Char('0'));
    return titles.join(QStringLiteral(", ")).toStdString();
}

// Twelve items in the reading list with a "Findings" column filled for
// each, three in the thesis.
struct InteractionEnv : test::ui::TableEnv {
    InteractionEnv()
    {
        seed(kReadingList, 12);
        seed(kThesis, 3, {}, 100);
        lib.fill(test::ui::nestedCollections());
        ai::CustomColumn findings = test::ui::textColumn(QStringLiteral("Findings"));
        for (int i = 0; i < 12; ++i)
            findings.values.set(itemKey(i), findingOf(i));
        columns(kReadingList)->addColumn(findings);
        run(store->flushAll());
    }

    // The reading list must be selected beforehand, since the wait expects four columns: the three
    // fixed ones and Findings. Failures are reported with EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    std::unique_ptr<ItemsTable> openPage()
    {
        auto page = std::make_unique<ItemsTable>(services(), &cells, nullptr);
        page->resize(1280, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(waitUntil([&] { return page->state().columnsEditable() && page->model().columnCount() == 4; }));
        return page;
    }

    // Every later write of a preference whose key starts with the prefix fails.
    void failPreferenceWrites(const QString &prefix)
    {
        // The trigger is created over a connection of its own, but it becomes part of the database
        // schema, so it also acts on writes made through the store's connection.
        auto db = run(platform::sqlite::Database::open(*lib.preferences.databasePath(), test::sideConnection()));
        run(db->run([prefix](platform::sqlite::Connection &c) {
            // The prefix is compared with substr rather than LIKE, where the "_" in a prefix such
            // as "sort_prefs_" would match any character. RAISE(ABORT) makes the insert fail with
            // the given message.
            c.execute(QStringLiteral("CREATE TRIGGER refuse_writes BEFORE INSERT ON preferences WHEN "
                                     "substr(NEW.key, 1, %1) = '%2' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                          .arg(prefix.size())
                          .arg(prefix)
                          .toStdString());
            return 0;
        }));
        run(db->close());
    }
};

// The position is in viewport coordinates, as a header receives its mouse events on its viewport.
// Events are processed afterwards so that callers can check the result at once.
void pressAndRelease(QHeaderView *header, QPoint at)
{
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
    test::processEvents();
}

// Pressing the pin of Title or Author moves the column into the frozen pane
// at its own width, and pressing it there brings it back unchanged.
TEST(ItemsTableHeader, ThePinFreezesAndReleasesAColumnAtItsWidth)
{
    InteractionEnv env;
    env.select(kReadingList);
    auto page = env.openPage();
    // The widths are those the columns have without anyone resizing them.
    const struct {
        int column;
        const char *label;
        int width;
    } cases[] = {{ItemsTableModel::kTitleColumn, "Title", 300}, {ItemsTableModel::kAuthorColumn, "Author", 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ItemsHeaderView *main = page->mainHeader();
        pressAndRelease(main, main->pinRect(c.column).center());
        // The state names the pinned column by its label, not by its index or key.
        ASSERT_EQ(page->state().pinnedColumn(), std::optional<QString>(QString::fromLatin1(c.label)));
        // The pane is one pixel wider than its column, so 301 for Title.
        EXPECT_EQ(page->frozenView()->width(), c.width + 1);
        EXPECT_EQ(page->frozenView()->horizontalHeader()->sectionSize(c.column), c.width);

        // The frozen view numbers its sections like the main one, so the same column index finds
        // the pin there.
        auto *frozen = static_cast<ItemsHeaderView *>(page->frozenView()->horizontalHeader());
        pressAndRelease(frozen, frozen->pinRect(c.column).center());
        // ASSERT ends the whole test here, so Author is never tried while Title is still pinned.
        ASSERT_FALSE(page->state().pinnedColumn());
        EXPECT_FALSE(page->frozenView()->isVisible());
        EXPECT_EQ(main->sectionSize(c.column), c.width);
        EXPECT_EQ(page->state().columnWidth(page->model().columnKey(c.column)), c.width);
    }
}

// A sort by a custom column holds for the rows shown after another
// collection was shown in between, and after a restart with the sort stored.
TEST(ItemsTableSort, ACustomColumnSortHoldsAcrossASwitchAndARestart)
{
    InteractionEnv env;
    env.select(kReadingList);
    const std::string byFinding = titlesByFinding(12);
    {
        auto page = env.openPage();
        run(page->handleColumnMenuAction(QStringLiteral("sort_asc"), QStringLiteral("findings")));
        EXPECT_EQ(shownTitles(*page), byFinding);

        env.select(kThesis);
        // Without this wait the second selection could arrive before the page had left the reading
        // list, and the switch would go untested.
        ASSERT_TRUE(waitUntil([&] { return page->state().columnsCollectionKey() == kThesis; }));
        env.select(kReadingList);
        // The key, the columns and the rows are all awaited, since the order is only worth
        // comparing once the twelve rows and the Findings column are back.
        ASSERT_TRUE(waitUntil([&] {
            return page->state().columnsCollectionKey() == kReadingList && page->model().columnCount() == 4 &&
                   page->proxy().rowCount() == 12;
        }));
        EXPECT_EQ(shownTitles(*page), byFinding);
        // The restart can only restore what has been written, so the stored preference is awaited
        // before the page goes away.
        ASSERT_TRUE(waitUntil(
            [&] { return run(env.lib.preferences.getString(QStringLiteral("sort_prefs_AAAA1111"))).has_value(); }));
    }
    // The first page was destroyed at the end of its block, before the store is made anew. The
    // selection is not repeated.
    env.makeStore();
    auto page = env.openPage();
    ASSERT_TRUE(waitUntil([&] { return page->state().sortColumn() == QLatin1String("findings"); }));
    EXPECT_EQ(shownTitles(*page), byFinding);
}

// A sort whose store fails leaves the order and the menu's mark as they were.
TEST(ItemsTableSort, AFailedStoreLeavesTheOrder)
{
    InteractionEnv env;
    env.select(kReadingList);
    auto page = env.openPage();
    const std::string before = shownTitles(*page);
    // Set up only after the page is open, and limited to the sort preferences, so that other
    // preferences can still be saved.
    env.failPreferenceWrites(QStringLiteral("sort_prefs_"));

    ItemsHeaderView *header = page->mainHeader();
    const QPoint label(header->sectionViewportPosition(ItemsTableModel::kTitleColumn) + 30, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, label);
    ASSERT_TRUE(waitUntil([&] { return page->columnMenu() != nullptr; }));
    QTest::mouseClick(page->columnMenu()->entry(QStringLiteral("sort_desc")), Qt::LeftButton);
    // The error message is the sign that the store has answered. Checking the order earlier would
    // pass even if a later step changed it.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &shown : env.lib.notifications.notifications())
            if (shown->message().startsWith(QLatin1String("Error saving sort preferences: ")))
                return true;
        return false;
    }));
    // Lets anything still queued run, so that a late re-sort would show up in the checks below.
    test::processEvents();
    EXPECT_EQ(shownTitles(*page), before);
    EXPECT_EQ(page->state().sortColumn(), "title");
    EXPECT_TRUE(page->state().sortAscending());
}

// A column whose name begins with "_" is shown but never stored.
TEST(ItemsTableColumns, AnUnderscoreColumnIsShownButNotStored)
{
    InteractionEnv env;
    env.select(kReadingList);
    auto page = env.openPage();
    ai::CustomColumn hidden = test::ui::textColumn(QStringLiteral("Scratch"));
    // The name is replaced after construction, because textColumn derives it from the label.
    hidden.name = QStringLiteral("_scratch");
    page->state().columnSet()->addColumn(hidden);
    page->state().addColumn(test::ui::textColumn(QStringLiteral("Method")));
    // Three fixed columns, Findings, _scratch and Method.
    ASSERT_EQ(page->model().columnCount(), 6);
    run(page->state().saveCustomColumns());
    run(env.store->flushAll());
    // If nothing is stored, the empty text makes the checks for the two names fail instead of
    // reading an absent value.
    const QString stored = env.storedColumns(kReadingList).value_or(QString());
    // The quotes and lower case match the column's name as stored, not its label "Findings".
    EXPECT_TRUE(stored.contains(QLatin1String("\"findings\"")));
    EXPECT_TRUE(stored.contains(QLatin1String("\"method\"")));
    EXPECT_FALSE(stored.contains(QLatin1String("_scratch"))) << stored.left(300).toStdString();
    EXPECT_GE(page->model().columnOfKey(QStringLiteral("_scratch")), 0);
}

} // namespace
} // namespace folvia::ui
