// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <ui/table/column_header_menu.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace folvia::ui {
namespace {

using test::waitUntil;
using test::ui::kReadingList;

// The items page of a collection of six, shown.
struct HeaderRig {
    HeaderRig()
    {
        env.seed(kReadingList, 6);
        env.lib.fill(test::ui::nestedCollections());
        env.select(kReadingList);
        page = std::make_unique<ItemsTable>(env.services(), &env.cells, nullptr);
        page->resize(1280, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        EXPECT_TRUE(waitUntil([&] { return page->state().columnsEditable() && page->proxy().rowCount() == 6; }));
    }

    QStringList shownTitles() const
    {
        QStringList titles;
        for (int r = 0; r < page->proxy().rowCount(); ++r)
            titles << page->proxy().index(r, ItemsTableModel::kTitleColumn).data().toString();
        return titles;
    }

    test::ui::TableEnv env;
    std::unique_ptr<ItemsTable> page;
};

// A mouse event with the buttons held as a drag holds them.
void send(QWidget *to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// A press on the edge between two headers and a drag to the right widen the
// column on its left by the distance dragged; the page keeps the width, and
// no column menu opens.
TEST(ItemsHeaderMouse, DraggingAnEdgeWidensTheColumnAndKeepsTheWidth)
{
    HeaderRig rig;
    ItemsHeaderView *header = rig.page->mainHeader();
    const int column = ItemsTableModel::kAuthorColumn;
    const int before = header->sectionSize(column);
    const int edge = header->sectionViewportPosition(column) + before - 1;
    const int y = header->height() / 2;
    QWidget *viewport = header->viewport();
    send(viewport, QEvent::MouseButtonPress, {edge, y}, Qt::LeftButton, Qt::LeftButton);
    for (int dx = 10; dx <= 60; dx += 10)
        send(viewport, QEvent::MouseMove, {edge + dx, y}, Qt::NoButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, {edge + 60, y}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(header->sectionSize(column), before + 60);
    const QString key = rig.page->model().columnKey(column);
    EXPECT_TRUE(waitUntil([&] { return rig.page->state().columnWidth(key) == before + 60; }));
    test::settle();
    EXPECT_TRUE(!rig.page->columnMenu() || !rig.page->columnMenu()->isVisible()) << "a drag opens no menu";
}

// A right press on a header's label opens its column menu; its sort entries
// order the rows one way and then the other.
TEST(ItemsHeaderMouse, ARightPressOpensTheColumnMenuWhoseSortEntriesSort)
{
    HeaderRig rig;
    ItemsHeaderView *header = rig.page->mainHeader();
    const QPoint label(header->sectionViewportPosition(ItemsTableModel::kTitleColumn) + 30, header->height() / 2);
    const auto sortBy = [&](const QString &action) {
        QTest::mousePress(header->viewport(), Qt::RightButton, {}, label);
        EXPECT_TRUE(waitUntil([&] { return rig.page->columnMenu() && rig.page->columnMenu()->isVisible(); }))
            << action.toStdString();
        QTest::mouseRelease(header->viewport(), Qt::RightButton, {}, label);
        ColumnHeaderMenu *menu = rig.page->columnMenu();
        QAbstractButton *entry = menu ? menu->entry(action) : nullptr;
        ASSERT_NE(entry, nullptr) << action.toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
        const bool ascending = action == QLatin1String("sort_asc");
        ASSERT_TRUE(waitUntil([&] {
            return rig.page->state().sortColumn() == QLatin1String("title") &&
                   rig.page->state().sortAscending() == ascending;
        })) << action.toStdString();
        // The menu closes as its entry reports the choice.
        ASSERT_TRUE(waitUntil([&] { return !rig.page->columnMenu() || !rig.page->columnMenu()->isVisible(); }))
            << action.toStdString();
    };
    sortBy(QStringLiteral("sort_asc"));
    const QStringList ascending = rig.shownTitles();
    sortBy(QStringLiteral("sort_desc"));
    QStringList descending = rig.shownTitles();
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(descending, ascending);
    EXPECT_NE(rig.shownTitles(), ascending);
}

} // namespace
} // namespace folvia::ui
