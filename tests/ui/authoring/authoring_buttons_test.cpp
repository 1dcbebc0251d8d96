// SPDX-License-Identifier: MIT
// The authoring screens' buttons under the program's style: the AI-column
// panel's rows and the prompt library's titles show the focus mark from the
// keyboard only, and a lit row's text reads on its purple in both themes.
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/authoring/ai_column_panel.h>
#include <ui/theme/color_math.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

AiColumnPanelRow *templateRow()
{
    auto *row = new AiColumnPanelRow({QString(), QStringLiteral("Key findings"), QStringLiteral("gpt-4o"), {}, false});
    row->setMinimumWidth(260);
    return row;
}

class AuthoringButtons : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(AuthoringButtons, PanelRowsShowTheFocusMarkOnlyFromTheKeyboard)
{
    folvia::test::ScopedTheme theme(GetParam());
    folvia::test::expectFocusMarkOnlyFromKeyboard(templateRow(), QStringLiteral("AI column row"));
}

TEST_P(AuthoringButtons, ALitPanelRowReadsOnItsPurple)
{
    folvia::test::ScopedTheme theme(GetParam());
    auto *row = templateRow();
    folvia::test::FocusStage stage(row);
    row->setHovered(true);
    const QImage picture = row->grab().toImage();
    const QColor fill = picture.pixelColor(row->width() - 6, row->height() / 2);
    // The title's strokes: the pixels of most contrast on the title's line.
    qreal best = 1.0;
    for (int y = 6; y < 26; ++y)
        for (int x = 10; x < 120; ++x)
            best = std::max(best, contrastRatio(picture.pixelColor(x, y), fill));
    EXPECT_GE(best, kReadableContrast) << folvia::test::themeName(GetParam()) << " on " << fill.name().toStdString();
    EXPECT_EQ(folvia::test::accessibleName(row), QStringLiteral("Key findings"));
}

INSTANTIATE_TEST_SUITE_P(Themes, AuthoringButtons, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(folvia::test::themeName(info.param)); });

TEST(AuthoringButtonKeys, SpaceAndReturnRunAPanelRow)
{
    folvia::test::ScopedTheme theme(ThemeMode::light);
    auto *row = templateRow();
    int runs = 0;
    QObject::connect(row, &QAbstractButton::clicked, [&] { ++runs; });
    folvia::test::FocusStage stage(row);
    ASSERT_TRUE(stage.tabTo(row));
    QTest::keyClick(row, Qt::Key_Space);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(runs, 2);
}

} // namespace
