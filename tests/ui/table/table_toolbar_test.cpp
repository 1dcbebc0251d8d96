// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <ui/controls/plain_tooltip.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_style.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::waitUntil;

void hover(QWidget *widget, bool inside)
{
    if (inside) {
        const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
        QEnterEvent enter(centre, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

struct ToolbarRig {
    ToolbarRig()
    {
        toolbar.resize(1280, 64);
        toolbar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    }
    test::ui::UiLibraryEnv lib;
    TableToolbar toolbar{lib.state};
};

// Hovering eases the frame towards the accent over 300 ms and swaps the icon
// with a scale transition; leaving eases back. A hover that ends half-way
// turns back from where it stood.
TEST(ToolbarButtonAnimation, HoverEasesInAndOutAndSwapsTheIcon)
{
    ToolbarRig rig;
    ToolbarButton *view = rig.toolbar.button(QStringLiteral("toolbarView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->hoverProgress(), 0.0);
    EXPECT_EQ(view->iconSwapProgress(), 1.0);

    QElapsedTimer clock;
    clock.start();
    hover(view, true);
    EXPECT_TRUE(view->isHovered());
    EXPECT_TRUE(view->isAnimating());
    EXPECT_LT(view->iconSwapProgress(), 0.5);
    ASSERT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
    EXPECT_GE(clock.elapsed(), table_style::kToolbarHoverMs);
    EXPECT_EQ(view->hoverProgress(), 1.0);
    EXPECT_EQ(view->iconSwapProgress(), 1.0);

    hover(view, false);
    ASSERT_TRUE(waitUntil([&] { return view->hoverProgress() < 0.9 && view->hoverProgress() > 0.0; }));
    hover(view, true);
    const qreal turned = view->hoverProgress();
    EXPECT_GT(turned, 0.0);
    ASSERT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
    EXPECT_EQ(view->hoverProgress(), 1.0);
    hover(view, false);
    ASSERT_TRUE(waitUntil([&] { return !view->isAnimating(); }));
    EXPECT_EQ(view->hoverProgress(), 0.0);
}

// ADD COLUMN glows while hovered and drops the effect again at rest.
TEST(ToolbarButtonAnimation, AddColumnGlowsWhileHovered)
{
    ToolbarRig rig;
    ToolbarButton *add = rig.toolbar.button(QStringLiteral("toolbarAddColumn"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->graphicsEffect(), nullptr);
    hover(add, true);
    ASSERT_TRUE(waitUntil([&] { return !add->isAnimating(); }));
    auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(add->graphicsEffect());
    ASSERT_NE(glow, nullptr);
    EXPECT_GT(glow->blurRadius(), 10.0);
    EXPECT_GT(glow->color().alphaF(), 0.3);
    // The filled button has no icon swap.
    EXPECT_EQ(add->iconSwapProgress(), 1.0);
    hover(add, false);
    ASSERT_TRUE(waitUntil([&] { return !add->isAnimating(); }));
    EXPECT_EQ(add->graphicsEffect(), nullptr);
}

// The search bar widens from 40 to 280 over 200 ms and hands the keyboard
// focus to its field once it has opened; losing the focus while empty
// narrows it again.
TEST(TableSearchBarAnimation, WidensThenFocusesAndNarrowsWhenLeftEmpty)
{
    ToolbarRig rig;
    TableSearchBar *search = rig.toolbar.searchBar();
    EXPECT_EQ(search->width(), TableSearchBar::kCollapsedWidth);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(search->findChild<QWidget *>(QStringLiteral("searchIcon")), Qt::LeftButton);
    EXPECT_TRUE(search->isExpanded());
    EXPECT_TRUE(search->isResizing());
    EXPECT_LT(search->width(), TableSearchBar::kExpandedWidth);
    EXPECT_NE(rig.toolbar.window()->focusWidget(), search->field());
    ASSERT_TRUE(
        waitUntil([&] { return !search->isResizing() && rig.toolbar.window()->focusWidget() == search->field(); }));
    EXPECT_GE(clock.elapsed(), TableSearchBar::kFocusDelayMs);
    EXPECT_EQ(search->width(), TableSearchBar::kExpandedWidth);

    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(search->field(), &out);
    EXPECT_FALSE(search->isExpanded());
    ASSERT_TRUE(waitUntil([&] { return !search->isResizing(); }));
    EXPECT_EQ(search->width(), TableSearchBar::kCollapsedWidth);
    EXPECT_FALSE(search->field()->isVisible());
}

// A long title elides with "…" to the room the buttons leave, keeps the
// whole name in its tooltip and accessible name, and shows whole again once
// the toolbar is wide enough; a narrow toolbar keeps its buttons and its
// open search bar inside its own width.
TEST(TableToolbarFit, TitleElidesAndButtonsStayInside)
{
    ToolbarRig rig;
    const QString name = QStringLiteral("Readings in modern history");
    rig.toolbar.setTitle(name);
    auto *title = rig.toolbar.findChild<QLabel *>(QStringLiteral("toolbarTitle"));
    ASSERT_NE(title, nullptr);
    auto allInside = [&] {
        QCoreApplication::processEvents();
        for (QWidget *w : rig.toolbar.findChildren<QWidget *>()) {
            if (w->parentWidget() == &rig.toolbar && w->isVisible() && !rig.toolbar.rect().contains(w->geometry()))
                return false;
        }
        return title->geometry().right() < rig.toolbar.searchBar()->geometry().left();
    };
    struct Step {
        int width;
        bool elided;
    };
    for (const Step &step : {Step{1280, false}, Step{560, true}, Step{420, true}, Step{1280, false}}) {
        SCOPED_TRACE(step.width);
        rig.toolbar.resize(step.width, 64);
        EXPECT_TRUE(allInside());
        EXPECT_EQ(title->text().contains(QChar(0x2026)), step.elided) << title->text().toStdString();
        EXPECT_EQ(title->accessibleName(), name);
        EXPECT_EQ(toolTipPlainText(title->toolTip()), name);
    }
    rig.toolbar.resize(420, 64);
    TableSearchBar *search = rig.toolbar.searchBar();
    search->expand();
    ASSERT_TRUE(waitUntil([&] { return !search->isResizing(); }));
    EXPECT_TRUE(allInside());
    EXPECT_LT(search->width(), TableSearchBar::kExpandedWidth);
    for (ToolbarButton *button : rig.toolbar.findChildren<ToolbarButton *>())
        EXPECT_TRUE(button->isCompact()) << button->text().toStdString();
}

} // namespace
} // namespace folvia::ui
