// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include <ui/table/column_header_menu.h>
#include <ui/table/items_header_view.h>
#include <ui/table/items_table_model.h>

#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::ui::itemKey;
using test::ui::kReadingList;

// What is opened on top of the page before the picture is taken.
enum class Extra { none, columnMenu };

// One picture to take. The name serves both as the test's suffix and as part of the picture's
// name, so it must be unique and hold only letters, digits and underscores. Cases that leave out
// the last field show the plain page.
struct ShotCase {
    const char *name;
    int modeIndex; // 1 light, 2 dark
    ViewMode viewMode;
    QSize size;
    Extra extra = Extra::none;
};

// Titles that strain the layout: a very long one, one with HTML and Markdown markup, one with
// accents and an emoji, and one written right to left. Forty items go through the eight titles
// five times.
const QStringList kTitles{
    QStringLiteral("Attention is all you need"),
    QStringLiteral("A survey of large language models for scientific discovery and hypothesis generation"),
    QStringLiteral("Deep residual learning for image recognition"),
    QStringLiteral("The <b>unreasonable</b> effectiveness of [data](http://example.org)"),
    QString::fromUtf8("Modèles de langue et écriture scientifique 😀"),
    QString::fromUtf8("نماذج اللغة في البحث العلمي"),
    QStringLiteral("Scaling laws for neural language models"),
    QStringLiteral("BERT: pre-training of deep bidirectional transformers"),
};

QString longAnswer(int i)
{
    // Only "%1" is replaced; the lone percent sign after it stays, as no digit follows. The number
    // runs from 3 to 11, so item 10 gives 4 %. The text mixes bold, code, emphasis and a link and
    // is long enough to need several lines.
    return QStringLiteral("**Main result:** the method improves recall by %1 % over the baseline. It uses "
                          "`contrastive` pre-training on _unlabelled_ corpora and a [linked](http://example.org) "
                          "evaluation suite. The authors discuss limits of the study, among them the small sample, "
                          "the single language and the lack of an ablation of the retrieval step; they propose "
                          "follow-up work on multilingual data and on larger models.")
        .arg(3 + i % 9);
}

class ItemsTableOnScreen : public ::testing::TestWithParam<ShotCase> {};

// Forty items with three custom columns: one AI column half filled and
// mid-run (its other cells shimmer), one of long Markdown answers and one of
// short texts.
TEST_P(ItemsTableOnScreen, FortyItemsWithThreeCustomColumns)
{
    const ShotCase &c = GetParam();
    test::ui::TableEnv env;
    // Declared before the page, so the theme is in place when the page is built and is destroyed
    // after it.
    test::ui::CurrentTheme theme(env.lib.keyValues, c.modeIndex);
    env.seed(kReadingList, 40, [](int i) { return kTitles[i % kTitles.size()]; });
    env.lib.fill(test::ui::nestedCollections());
    env.select(kReadingList);

    ItemsTable page(env.services(), &env.cells, nullptr);
    page.resize(c.size);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Columns are added through the page's state below, so it must first report that they can be
    // edited.
    ASSERT_TRUE(waitUntil([&] { return page.state().columnsEditable(); }));
    page.state().setViewMode(c.viewMode);

    ai::CustomColumn findings = test::ui::textColumn(QStringLiteral("Key findings"), 220);
    findings.aiConfig =
        ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false, {false, false, true, false});
    // The returned pointers identify the columns when cells are set, and their names are the keys
    // for processing marks and column lookup.
    const ai::ColumnPtr running = page.state().addColumn(findings);
    const ai::ColumnPtr summary = page.state().addColumn(test::ui::textColumn(QStringLiteral("Summary"), 320));
    const ai::ColumnPtr method = page.state().addColumn(test::ui::textColumn(QStringLiteral("Method"), 160));
    ai::ColumnSet *set = page.state().columnSet();
    for (int i = 0; i < 40; ++i) {
        // Items 0, 3, 6 up to 39 get an answer, 14 in all; the other 26 are marked as being
        // processed and stay without one. The percentages are 2, 5 or 8.
        if (i % 3 == 0)
            set->setCellValue(running, itemKey(i), QStringLiteral("Improves **recall** by %1 %").arg(i % 9 + 2));
        else
            env.cells.setProcessingState(itemKey(i), running->name, true);
        set->setCellValue(summary, itemKey(i), longAnswer(i));
        // Even items carry inline code and odd ones plain text, so both kinds appear in
        // neighbouring rows.
        set->setCellValue(method, itemKey(i), i % 2 ? QStringLiteral("Survey") : QStringLiteral("`RCT`, n=120"));
    }
    // Item 1 already carries a mark from the loop, as 1 % 3 is not 0; here it is set through the
    // page's state as well.
    page.state().setCellProcessing(itemKey(1), running->name, true);
    test::settle();

    QWidget *shot = &page;
    if (c.extra == Extra::columnMenu) {
        // The column is looked up by name, so the menu still opens on Summary if columns are added
        // before it.
        const int section = page.model().columnOfKey(summary->name);
        // The section's position is relative to the header, while the menu is placed relative to
        // the page, hence the mapping. The point lies 20 pixels in from the section's left edge.
        const QPoint at =
            page.mainHeader()->mapTo(&page, QPoint(page.mainHeader()->sectionViewportPosition(section) + 20, 30));
        page.showColumnMenu(section, at);
        // Stops the test before a picture without the menu is taken under the menu's name.
        ASSERT_NE(page.columnMenu(), nullptr);
    }
    test::settle();
    test::ui::screenshot(*shot->window(), QStringLiteral("items_table_%1").arg(QLatin1String(c.name)));
    // Writes out the cells and columns set above while the environment still exists.
    run(env.store->flushAll());
}

// The smaller window is taken only in the compact and expanded modes, and dark comfortable appears
// only with the column menu open. The last argument names each test after its case, in place of a
// running number.
INSTANTIATE_TEST_SUITE_P(
    Shots, ItemsTableOnScreen,
    ::testing::Values(ShotCase{"light_comfortable_default", 1, ViewMode::comfortable, QSize(1280, 800)},
                      ShotCase{"light_compact_default", 1, ViewMode::compact, QSize(1280, 800)},
                      ShotCase{"light_expanded_default", 1, ViewMode::expanded, QSize(1280, 800)},
                      ShotCase{"dark_compact_default", 2, ViewMode::compact, QSize(1280, 800)},
                      ShotCase{"dark_expanded_default", 2, ViewMode::expanded, QSize(1280, 800)},
                      ShotCase{"light_compact_800x600", 1, ViewMode::compact, QSize(800, 600)},
                      ShotCase{"light_expanded_800x600", 1, ViewMode::expanded, QSize(800, 600)},
                      ShotCase{"dark_compact_800x600", 2, ViewMode::compact, QSize(800, 600)},
                      ShotCase{"dark_expanded_800x600", 2, ViewMode::expanded, QSize(800, 600)},
                      ShotCase{"light_column_menu", 1, ViewMode::comfortable, QSize(1280, 800), Extra::columnMenu},
                      ShotCase{"dark_column_menu", 2, ViewMode::comfortable, QSize(1280, 800), Extra::columnMenu}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace folvia::ui
