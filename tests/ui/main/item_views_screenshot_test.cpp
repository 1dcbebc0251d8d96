// SPDX-License-Identifier: MIT
#include "item_views_fixture.h"

#include "../controls/ui_test_support.h"

#include <ui/item_views/item_content_views.h>

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::waitUntil;
using zotero::AnnotationType;

// Takes pictures of the item dialog over the items page in both themes. One test opens each tab by
// tapping its source icon, then a dialog for an item with notes alone; the other switches the
// theme under an open dialog and moves the tab thumb by hand. Before a picture of a newly opened
// tab, the tests wait until its content is shown, and where there are several tabs, until the
// thumb rests on the selected one.
class ItemViewsOnScreen : public ::testing::TestWithParam<ThemeMode> {};

// Each tab of the dialog over the items page, and the page itself with its
// source icons and index markers.
TEST_P(ItemViewsOnScreen, EachTabOverTheItemsPage)
{
    test::ScopedTheme theme(GetParam());
    const QString mode = QString::fromLatin1(test::themeName(GetParam()));
    test::ui::ItemViewsEnv rig;
    ItemsTable &page = rig.openPage();
    ASSERT_TRUE(waitUntil([&] { return page.findChild<QObject *>(QStringLiteral("indexStatusCache")) != nullptr; }));
    test::expectScreenReads(&page, QStringLiteral("item_views_table_") + mode);

    const struct {
        AnnotationType kind;
        const char *name;
    } tabs[] = {{AnnotationType::abstract, "abstract"},
                {AnnotationType::note, "notes"},
                {AnnotationType::annotation, "highlights"},
                {AnnotationType::pdfContent, "pdf"}};
    for (const auto &tab : tabs) {
        SCOPED_TRACE(tab.name);
        ItemViewDialog *dialog = rig.tap(test::ui::kPaper, tab.kind);
        ASSERT_NE(dialog, nullptr);
        ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
        ASSERT_TRUE(waitUntil([view] { return view->phase() == ItemContentView::Phase::shown; }));
        // The thumb slides to its tab, so without this wait the picture could catch it halfway.
        ASSERT_TRUE(waitUntil([dialog] {
            return dialog->segments()->thumbRect() == dialog->segments()->segment(dialog->currentTab())->geometry();
        }));
        test::expectScreenReads(&page,
                                QStringLiteral("item_view_") + QString::fromLatin1(tab.name) + QLatin1Char('_') + mode);
        // The dialog must be gone before the next tap, because tap() returns as soon as any dialog
        // is visible and would hand back the old one.
        rig.closeDialog();
    }
    ItemViewDialog *single = rig.tap(test::ui::kNotesOnly, AnnotationType::note);
    ASSERT_NE(single, nullptr);
    ASSERT_TRUE(waitUntil([single] { return single->tabs().front().view->phase() == ItemContentView::Phase::shown; }));
    test::expectScreenReads(&page, QStringLiteral("item_view_single_") + mode);
    rig.closeDialog();
}

// An open dialog takes a change of theme at once, as in mode system when the
// platform switches: the PDF card with its "indexed" badge included. Then
// the tab labels read at each step of the thumb's slide across them, as the
// slide's animation sets it.
TEST_P(ItemViewsOnScreen, AnOpenDialogTakesTheOtherThemeAndItsTabsReadWhileTheThumbSlides)
{
    test::ScopedTheme theme(GetParam());
    const ThemeMode other = GetParam() == ThemeMode::light ? ThemeMode::dark : ThemeMode::light;
    // Pictures are named after the theme switched to, so the run that starts in light writes the
    // dark name.
    const QString mode = QString::fromLatin1(test::themeName(other));
    test::ui::ItemViewsEnv rig;
    ItemsTable &page = rig.openPage();
    ItemViewDialog *dialog = rig.tap(test::ui::kPaper, AnnotationType::pdfContent);
    ASSERT_NE(dialog, nullptr);
    ItemContentView *view = dialog->tabs()[dialog->currentTab()].view;
    ASSERT_TRUE(waitUntil([view] { return view->phase() == ItemContentView::Phase::shown; }));
    ItemViewSegments *segments = dialog->segments();
    const int last = static_cast<int>(dialog->tabs().size()) - 1;
    // With a single tab the start and end of the slide would be the same place and the steps below
    // would show nothing.
    ASSERT_GT(last, 0);
    // The opening slide has to finish first, or it would overwrite the thumb positions set below.
    ASSERT_TRUE(
        waitUntil([&] { return segments->thumbRect() == segments->segment(dialog->currentTab())->geometry(); }));

    theme.switchTo(other);
    test::settle();
    test::expectScreenReads(&page, QStringLiteral("item_view_switched_to_") + mode);

    const QRect from = segments->segment(0)->geometry();
    const QRect to = segments->segment(last)->geometry();
    for (const int percent : {0, 20, 45, 70, 100}) {
        SCOPED_TRACE(percent);
        // Multiplying before dividing keeps the step exact until the end: at 45 percent of a 300
        // pixel distance it is 13500 / 100 = 135. Only the position moves; the thumb keeps the
        // first segment's size throughout, even at 100.
        const QPoint step = (to.topLeft() - from.topLeft()) * percent / 100;
        segments->setProperty("thumb", QRect(from.topLeft() + step, from.size()));
        test::expectScreenReads(&page, QStringLiteral("item_view_thumb_%1_").arg(percent) + mode);
    }
    rig.closeDialog();
}

// Two tests with two themes give four runs, each ending in its theme's name.
INSTANTIATE_TEST_SUITE_P(Themes, ItemViewsOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
} // namespace folvia::ui
