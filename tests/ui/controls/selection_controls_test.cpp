// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/dropdown_menu.h>
#include <ui/controls/dropdown_select.h>
#include <ui/controls/scroll_list_box.h>
#include <ui/controls/spinner.h>
#include <ui/controls/toggle_chip.h>
#include <ui/overlay/overlay_host.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Drives a dropdown, a chip, a scrolling list, a spinner and the overlay host with synthetic input
// and checks what they show, report and destroy. The fixture gives each dropdown test its own
// exposed window holding the select and a second button, plus counters and a list that the
// callbacks fill. Dropdown clicks enter through the window handle, so Qt itself picks the
// receiving widget. A closed menu is deleted through the event queue, so tests hold it in a
// QPointer and run pending events before expecting null.
class DropdownTest : public ::testing::Test {
protected:
    // The fixed geometry matters to later checks: the select covers y 20 to 43, so a menu right
    // below it starts at y 44. Waiting for exposure makes sure the native window exists before a
    // click is sent to it.
    void SetUp() override
    {
        window.resize(800, 600);
        other = new QPushButton(QStringLiteral("Other"), &window);
        other->setGeometry(600, 500, 150, 40);
        QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
        select = new DropdownSelect(&window);
        select->setValue(QStringLiteral("gpt-4o"));
        select->setOnOpen([this] { ++opens; });
        select->setOnChanged([this](const QString &v) { chosen.append(v); });
        select->setGeometry(20, 20, 160, 24);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // pos is in window coordinates. Sending to the window rather than to a widget keeps the
    // overlay in the path, so a popup lying over the page can take the click.
    void clickAt(QPoint pos) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pos); }
    void clickSelect() { clickAt(select->geometry().center()); }

    QWidget window;
    QPushButton *other = nullptr;
    DropdownSelect *select = nullptr;
    int opens = 0;
    int otherClicks = 0;
    QStringList chosen;
};

TEST_F(DropdownTest, NoOptionsOnlyRunsOnOpen)
{
    clickSelect();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(select->openMenu(), nullptr);
}

TEST_F(DropdownTest, MenuSizes)
{
    const QStringList three{QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("ccc")};
    // Ten options stop at 300 and scroll inside that height, as the open menu below confirms.
    // Width is the widest label plus 60, held to 300 for a very long label, unless the caller
    // gives a width, which is then used as it is.
    EXPECT_EQ(DropdownSelect::menuHeightFor(3), 132);
    EXPECT_EQ(DropdownSelect::menuHeightFor(10), 300);
    EXPECT_EQ(DropdownSelect::menuWidthFor(three, std::nullopt),
              QFontMetrics(appFont(13)).horizontalAdvance(QStringLiteral("ccc")) + 60);
    EXPECT_EQ(DropdownSelect::menuWidthFor({QString(200, u'w')}, std::nullopt), 300);
    EXPECT_EQ(DropdownSelect::menuWidthFor(three, 240), 240);

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QStringLiteral("model-%1").arg(i));
    select->setOptions(ten);
    clickSelect();
    DropdownMenu *menu = select->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->height(), 300);
    EXPECT_EQ(menu->geometry().topLeft(), QPoint(20, 44));
    EXPECT_EQ(OverlayHost::layerOf(menu), OverlayLayer::Popup);
    // The scroll range is set when the rows are laid out, so events must run before it is read.
    folvia::test::processEvents();
    EXPECT_GT(menu->list()->verticalScrollBar()->maximum(), 0);
}

TEST_F(DropdownTest, ChoosingAnOptionReportsItAndCloses)
{
    select->setOptions({QStringLiteral("gpt-4o"), QStringLiteral("claude"), QStringLiteral("gemini")});
    clickSelect();
    QPointer<DropdownMenu> menu = select->openMenu();
    ASSERT_TRUE(menu);
    folvia::test::processEvents();
    QWidget *row = menu->row(1);
    ASSERT_NE(row, nullptr);
    clickAt(row->mapTo(&window, row->rect().center()));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("claude")});
    folvia::test::processEvents();
    EXPECT_FALSE(menu);
}

TEST_F(DropdownTest, PressOutsideClosesAndReachesTheTarget)
{
    select->setOptions({QStringLiteral("one"), QStringLiteral("two")});
    clickSelect();
    QPointer<DropdownMenu> menu = select->openMenu();
    ASSERT_TRUE(menu);
    clickAt(other->geometry().center());
    EXPECT_EQ(otherClicks, 1);
    EXPECT_TRUE(chosen.isEmpty());
    folvia::test::processEvents();
    EXPECT_FALSE(menu);
}

TEST_F(DropdownTest, LoadingShowsSpinnerAndStillOpens)
{
    select->setOptions({QStringLiteral("one")});
    select->setLoading(true);
    EXPECT_TRUE(select->spinner()->isVisible());
    clickSelect();
    EXPECT_NE(select->openMenu(), nullptr);
    select->setLoading(false);
    EXPECT_FALSE(select->spinner()->isVisible());
}

TEST_F(DropdownTest, MenuClosesWhenItsControlGoes)
{
    select->setOptions({QStringLiteral("one")});
    clickSelect();
    QPointer<DropdownMenu> menu = select->openMenu();
    ASSERT_TRUE(menu);
    // Deleting the select also takes it off the window's child list, so the window does not delete
    // it again. The menu is hidden at once but lives on until its deferred delete is delivered,
    // which is why isVisible can still be called on it.
    delete select;
    EXPECT_FALSE(menu->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
}

TEST_F(DropdownTest, TheOpenMenuTakesTheKeyboard)
{
    select->setOptions({QStringLiteral("one"), QStringLiteral("gpt-4o"), QStringLiteral("three")});
    window.activateWindow();
    select->setFocus();
    clickSelect();
    QPointer<DropdownMenu> menu = select->openMenu();
    ASSERT_TRUE(menu);
    // It starts on the current value and has the focus.
    EXPECT_EQ(menu->currentRow(), 1);
    EXPECT_EQ(window.focusWidget(), menu.data());
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->currentRow(), 2);
    QTest::keyClick(menu, Qt::Key_Down); // stays on the last row
    // From row 2 the two steps up give 1 and then 0. Had the extra Down moved on to a row 3, they
    // would end on 1 instead.
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_EQ(menu->currentRow(), 0);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("one")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    EXPECT_EQ(window.focusWidget(), select);

    clickSelect();
    menu = select->openMenu();
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu);
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(window.focusWidget(), select);
}

// Where the menu opens: below the control when there is room, above it
// near the window's bottom, shorter when neither side holds it.
TEST(DropdownMenuPlace, StaysInsideTheVisibleArea)
{
    const QRect area(0, 0, 800, 600);
    const QSize size(200, 300);
    // The two points are the control's bottom left and top left corners. Here 44 + 300 = 344 fits
    // in 600. Next, 524 + 300 = 824 does not, so the menu ends at the control's top: 500 - 300 =
    // 200. Then 700 + 200 = 900 passes the right edge, so x moves back to 800 - 200 = 600.
    EXPECT_EQ(DropdownSelect::menuGeometry(QPoint(20, 44), QPoint(20, 20), size, area), QRect(20, 44, 200, 300));
    EXPECT_EQ(DropdownSelect::menuGeometry(QPoint(20, 524), QPoint(20, 500), size, area), QRect(20, 200, 200, 300));
    EXPECT_EQ(DropdownSelect::menuGeometry(QPoint(700, 44), QPoint(700, 20), size, area), QRect(600, 44, 200, 300));
    // Below there is 400 - 224 = 176, above there is 200, and the menu wants 300. The roomier side
    // wins and the height shrinks to 200.
    const QRect squeezed = DropdownSelect::menuGeometry(QPoint(20, 224), QPoint(20, 200), size, QRect(0, 0, 800, 400));
    EXPECT_EQ(squeezed, QRect(20, 0, 200, 200));
}

TEST(ToggleChip, ClickHoverAndTooltip)
{
    int taps = 0;
    ToggleChip chip(QStringLiteral("description"), QColor(0xFF2196F3), QStringLiteral("Include Notes"),
                    [&] { ++taps; });
    chip.show();
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Include Notes"));
    EXPECT_EQ(chip.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(chip.sizeHint(), QSize(ToggleChip::kIconSize + 8 + 2, ToggleChip::kIconSize + 8 + 2));
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&chip, &enter);
    EXPECT_TRUE(chip.isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chip, &leave);
    EXPECT_FALSE(chip.isHovered());
}

TEST(ScrollListBox, FixedHeightWithVisibleScrollBar)
{
    ScrollListBox box;
    for (int i = 0; i < 30; ++i) {
        auto *row = new QLabel(QStringLiteral("row %1").arg(i));
        row->setFixedHeight(30);
        box.addRow(row);
    }
    // Thirty rows of 30 make 900 and the resize asks for 600, yet the height stays at kHeight
    // because that is also the maximum.
    box.resize(300, 600);
    box.show();
    folvia::test::processEvents();
    EXPECT_EQ(box.height(), ScrollListBox::kHeight);
    EXPECT_EQ(box.maximumHeight(), ScrollListBox::kHeight);
    EXPECT_TRUE(box.verticalScrollBar()->isVisible());
    EXPECT_EQ(box.rowCount(), 30);
    box.ensureRowVisible(29);
    EXPECT_EQ(box.verticalScrollBar()->value(), box.verticalScrollBar()->maximum());
    box.clearRows();
    EXPECT_EQ(box.rowCount(), 0);
}

TEST(Spinner, AnimatesOnlyWhileShown)
{
    Spinner spinner;
    spinner.setColor(Qt::red);
    EXPECT_EQ(spinner.color(), QColor(Qt::red));
    EXPECT_FALSE(spinner.isAnimating());
    spinner.show();
    // Setting the variable, whatever its value, keeps even a shown spinner still, so the expected
    // result is read from the environment.
    EXPECT_EQ(spinner.isAnimating(), !qEnvironmentVariableIsSet("FOLVIA_FREEZE_ANIMATIONS"));
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
}

TEST(OverlayHost, OnePerWindowAboveItsChildrenAndOutOfTheWay)
{
    QWidget window;
    window.resize(400, 300);
    auto *button = new QPushButton(QStringLiteral("under"), &window);
    button->setGeometry(0, 0, 400, 300);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    OverlayHost *host = OverlayHost::of(button);
    EXPECT_EQ(OverlayHost::of(&window), host);
    EXPECT_EQ(host->geometry(), window.rect());

    auto *popup = new QLabel(QStringLiteral("popup"));
    auto *dialog = new QLabel(QStringLiteral("dialog"));
    auto *column = new QLabel(QStringLiteral("cards"));
    // The popup goes in first, the opposite of the stacking order checked below, so that order
    // must come from the layer kind and not from the order of adding.
    host->addLayer(popup, OverlayLayer::Popup);
    host->addLayer(dialog, OverlayLayer::Dialog);
    host->addLayer(column, OverlayLayer::Notifications);
    popup->setGeometry(10, 10, 50, 20);
    column->setGeometry(300, 250, 90, 40);
    // The host stretches a dialog over its whole area, as the last check shows, so a visible one
    // would cover the button during the presses below.
    dialog->hide();
    popup->show();
    column->show();
    // Bottom to top: cards, dialogs, popups.
    const QObjectList order = host->children();
    EXPECT_LT(order.indexOf(column), order.indexOf(dialog));
    EXPECT_LT(order.indexOf(dialog), order.indexOf(popup));

    // A child added to the window later still lies below the host.
    auto *late = new QWidget(&window);
    late->show();
    folvia::test::processEvents();
    EXPECT_GT(window.children().indexOf(host), window.children().indexOf(late));
    delete late;

    // Where no layer shows anything, the press reaches the page.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(clicks, 1);
    // This point lies in the popup's rectangle, x 10 to 59 and y 10 to 29, so the press stops
    // there and the count stays at 1.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks, 1);

    window.resize(500, 400);
    folvia::test::processEvents();
    EXPECT_EQ(host->geometry(), window.rect());
    EXPECT_EQ(dialog->geometry(), host->rect());
}

} // namespace
