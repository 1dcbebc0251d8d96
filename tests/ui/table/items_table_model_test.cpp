// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>
#include <ui/table/items_table_state.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::itemKey;
using test::ui::kReadingList;

storage::ItemRow row(const QString &key, const QString &title, const QString &pdf = QStringLiteral("false"))
{
    storage::ItemRow r;
    r.itemKey = key;
    r.title = title;
    r.author = QStringLiteral("Ada");
    r.year = QStringLiteral("1843");
    r.hasNotes = QStringLiteral("false");
    r.hasAbstract = QStringLiteral("false");
    r.hasHighlights = QStringLiteral("false");
    r.hasPdfContent = pdf;
    return r;
}

std::shared_ptr<storage::ItemRowList> rows(int count, const QString &pdf = QStringLiteral("false"))
{
    std::vector<storage::ItemRow> list;
    for (int i = 0; i < count; ++i)
        list.push_back(row(itemKey(i), QStringLiteral("Paper %1").arg(i), pdf));
    return std::make_shared<storage::ItemRowList>(std::move(list));
}

class ItemsModelTest : public ::testing::Test {
protected:
    test::ui::TableEnv env;
    ItemsTableModel model{&env.cells};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The model shows the very list it is given, and PDF statuses written into
// it later reach the views as a few ranges of changed rows, never a reset.
TEST_F(ItemsModelTest, SharedRowsAndBatchedPdfStatuses)
{
    auto list = rows(500, QStringLiteral("loading"));
    model.setRows(list);
    EXPECT_EQ(model.rows(), list);
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Sources");
    EXPECT_EQ(model.cellText(0, ItemsTableModel::kAuthorColumn), "Ada 1843");

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 500; ++i) {
        if (i != 250)
            list->setHasPdfContent(i, QStringLiteral("true"));
    }
    EXPECT_EQ(changes.count(), 0); // delivered after the current event
    ASSERT_TRUE(waitUntil([&] { return changes.count() > 0; }));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 2); // rows 0..249 and 251..499
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), 249);
    EXPECT_EQ(changes.at(1).at(0).value<QModelIndex>().row(), 251);
}

// A column set's columns follow the fixed ones; one answer repaints one
// cell, cells being filled are announced cell by cell, and adding or
// removing a column inserts or removes just that column.
TEST_F(ItemsModelTest, ColumnsAnswersAndProcessingMarksAreSingleCells)
{
    model.setRows(rows(10));
    ai::ColumnSet *set = env.columns(kReadingList);
    const ai::ColumnPtr summary = set->addColumn(test::ui::textColumn(QStringLiteral("Summary")));
    model.setColumnSet(set);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.columnKey(3), "summary");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Summary");
    const ai::ColumnPtr second = set->addColumn(test::ui::textColumn(QStringLiteral("Method")));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.columnCount(), 5);

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(set->setCellValue(summary, itemKey(4), QStringLiteral("**Answer**")));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>(), model.index(4, 3));
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>(), model.index(4, 3));
    EXPECT_EQ(model.data(model.index(4, 3)).toString(), "**Answer**");

    changes.clear();
    env.cells.setProcessingState(itemKey(2), QStringLiteral("summary"), true);
    env.cells.setProcessingState(itemKey(3), QStringLiteral("summary"), true);
    env.cells.setProcessingState(itemKey(7), QStringLiteral("method"), true);
    ASSERT_TRUE(waitUntil([&] { return changes.count() >= 2; }));
    EXPECT_EQ(changes.count(), 2); // rows 2..3 of Summary, row 7 of Method
    EXPECT_TRUE(model.data(model.index(2, 3), ItemsTableModel::ProcessingRole).toBool());
    EXPECT_FALSE(model.data(model.index(2, 4), ItemsTableModel::ProcessingRole).toBool());
    EXPECT_EQ(model.processingCells().size(), 3u);
    env.cells.clearProcessingState();
    EXPECT_FALSE(model.data(model.index(2, 3), ItemsTableModel::ProcessingRole).toBool());

    QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
    set->deleteColumn(summary);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.columnKey(3), "method");
    EXPECT_EQ(resets.count(), 0);
    run(set->flush());
    Q_UNUSED(second);
}

struct SearchCase {
    const char *search;
    QStringList expected;
};

// The search looks at every member of a row (flags included) and at edited
// cells, never at texts a column only holds; the sort orders by code unit,
// equal texts keeping their order.
TEST_F(ItemsModelTest, SearchAndSortOverPreparedTexts)
{
    std::vector<storage::ItemRow> list{row("A0000001", "beta"), row("A0000002", "Alpha"),
                                       row("A0000003", "<b>html</b> [link](http://x)"),
                                       row("A0000004", QString::fromUtf8("مرحبا 😀")), row("A0000005", "beta")};
    list[1].hasNotes = QStringLiteral("true");
    model.setRows(std::make_shared<storage::ItemRowList>(std::move(list)));
    ai::ColumnSet *set = env.columns(kReadingList);
    const ai::ColumnPtr notes = set->addColumn(test::ui::textColumn(QStringLiteral("My notes")));
    set->setCellValue(notes, QStringLiteral("A0000001"), QStringLiteral("zebra"));
    model.setColumnSet(set);
    ItemsProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setItemsModel(&model);

    auto shown = [&] {
        QStringList keys;
        for (int r = 0; r < proxy.rowCount(); ++r)
            keys << proxy.index(r, 0).data(ItemsTableModel::ItemKeyRole).toString();
        return keys;
    };
    EXPECT_EQ(shown(), (QStringList{"A0000003", "A0000002", "A0000001", "A0000005", "A0000004"}));

    const SearchCase cases[] = {
        {"", {"A0000003", "A0000002", "A0000001", "A0000005", "A0000004"}},
        {"ALP", {"A0000002"}},
        {"true", {"A0000002"}},
        {"1843", {"A0000003", "A0000002", "A0000001", "A0000005", "A0000004"}},
        {"<b>", {"A0000003"}},
        {"](http", {"A0000003"}},
        {"😀", {"A0000004"}},
        {"zebra", {}}, // only in the column's values
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.search);
        proxy.setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(shown(), c.expected);
    }
    proxy.markEdited(QStringLiteral("A0000001"), QStringLiteral("my_notes"));
    proxy.setSearchText(QStringLiteral("zeb"));
    proxy.setSearchText(QStringLiteral("zebra"));
    EXPECT_EQ(shown(), QStringList{"A0000001"});

    proxy.setSearchText(QString());
    proxy.setSortKey(QStringLiteral("title"), false);
    EXPECT_EQ(shown(), (QStringList{"A0000004", "A0000001", "A0000005", "A0000002", "A0000003"}));
    proxy.setSortKey(QStringLiteral("my_notes"), false);
    EXPECT_EQ(shown().front(), "A0000001");
    proxy.setSortKey(QStringLiteral("notes"), true); // no row has the member: library order
    EXPECT_EQ(shown(), (QStringList{"A0000001", "A0000002", "A0000003", "A0000004", "A0000005"}));

    // Each request lays the rows out once: a new key, a new order, and the
    // same key and order again (its texts may have changed).
    QSignalSpy layouts(&proxy, &QAbstractItemModel::layoutChanged);
    proxy.setSortKey(QStringLiteral("title"), true);
    EXPECT_EQ(layouts.count(), 1);
    proxy.setSortKey(QStringLiteral("title"), false);
    EXPECT_EQ(layouts.count(), 2);
    EXPECT_EQ(shown(), (QStringList{"A0000004", "A0000001", "A0000005", "A0000002", "A0000003"}));
    proxy.setSortKey(QStringLiteral("title"), false);
    EXPECT_EQ(layouts.count(), 3);
    EXPECT_EQ(shown(), (QStringList{"A0000004", "A0000001", "A0000005", "A0000002", "A0000003"}));
}

} // namespace
} // namespace folvia::ui
