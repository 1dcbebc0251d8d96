// SPDX-License-Identifier: MIT
// The settings screens' buttons under the program's style, by real keys and
// clicks: each shows the focus mark from the keyboard only, and has a name.
#include "../controls/focus_mark_support.h"
#include "../controls/ui_test_support.h"

#include <ui/settings/credentials_button.h>
#include <ui/settings/model_row.h>
#include <ui/settings/settings_tab_button.h>
#include <ui/settings/theme_segmented_control.h>
#include <ui/settings/update_chip.h>

#include <gtest/gtest.h>

using namespace folvia::ui;

namespace {

// Focus and naming checks for the settings buttons. The parameterised suite builds each kind of
// button under a scoped theme and hands it to a shared helper that tests the focus mark, once per
// theme. Two plain tests then look at the names given to a screen reader and at picking a theme
// segment with the space bar. The scoped theme is set up before any widget is made in each test,
// so that the widgets are built under it.
class SettingsButtons : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(SettingsButtons, EachShowsTheFocusMarkOnlyFromTheKeyboard)
{
    folvia::test::ScopedTheme theme(GetParam());

    auto *tab = new SettingsTabButton(QStringLiteral("tune"), QStringLiteral("General"));
    tab->setSelected(true);
    folvia::test::expectFocusMarkOnlyFromKeyboard(tab, QStringLiteral("selected tab"));
    folvia::test::expectFocusMarkOnlyFromKeyboard(
        new SettingsTabButton(QStringLiteral("storage"), QStringLiteral("Database")), QStringLiteral("tab"));

    // Both states get a button of their own, so the configured one carries over no focus or state
    // from the unconfigured one.
    for (const bool configured : {false, true}) {
        auto *credentials = new CredentialsButton(QStringLiteral("OpenAI"));
        credentials->setConfigured(configured);
        folvia::test::expectFocusMarkOnlyFromKeyboard(credentials, QStringLiteral("credentials"));
    }

    auto *chip = new UpdateChip;
    chip->setStatus(folvia::update::UpdateStatus::available, QStringLiteral("2.0.0"));
    chip->resize(chip->sizeHint());
    // The chip's body is above its shadow.
    folvia::test::expectFocusMarkOnlyFromKeyboard(chip, QStringLiteral("update chip"), QRect(0, 0, 200, 32));

    auto *control = new ThemeSegmentedControl;
    // The widget to focus is the segment inside the control, not the control itself, so it goes in
    // as a separate last argument; the empty rectangle only fills the place before it.
    folvia::test::expectFocusMarkOnlyFromKeyboard(control, QStringLiteral("theme segment"), QRect(),
                                                  control->segment(ThemeMode::light));

    auto *row = new ModelRow(QStringLiteral("gpt-4o"));
    row->setActive(true);
    row->setMinimumWidth(200);
    folvia::test::expectFocusMarkOnlyFromKeyboard(row, QStringLiteral("model row"));
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsButtons, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(folvia::test::themeName(info.param)); });

TEST(SettingsButtonNames, EachHasTheNameItShows)
{
    folvia::test::ScopedTheme theme(ThemeMode::light);
    SettingsTabButton tab(QStringLiteral("tune"), QStringLiteral("General"));
    EXPECT_EQ(folvia::test::accessibleName(&tab), QStringLiteral("General"));
    CredentialsButton credentials(QStringLiteral("OpenAI"));
    EXPECT_EQ(folvia::test::accessibleName(&credentials), QStringLiteral("Add API Key"));
    UpdateChip chip;
    chip.setStatus(folvia::update::UpdateStatus::available, QStringLiteral("2.0.0"));
    // The expected name comes from the chip's own label, so this checks that the two agree and not
    // what the wording is.
    EXPECT_EQ(folvia::test::accessibleName(&chip), chip.label());
    ThemeSegmentedControl control;
    EXPECT_EQ(folvia::test::accessibleName(control.segment(ThemeMode::dark)), QStringLiteral("Dark"));
    ModelRow row(QStringLiteral("gpt-4o"));
    EXPECT_EQ(folvia::test::accessibleName(&row), QStringLiteral("gpt-4o"));
}

TEST(ThemeSegments, KeysPickASegment)
{
    folvia::test::ScopedTheme theme(ThemeMode::light);
    auto *control = new ThemeSegmentedControl;
    // Starts empty, so if no signal arrives the comparison with dark at the end fails instead of
    // matching some default mode.
    std::optional<ThemeMode> picked;
    QObject::connect(control, &ThemeSegmentedControl::modePicked, [&](ThemeMode mode) { picked = mode; });
    folvia::test::FocusStage stage(control);
    // Fatal on failure, because the key press below goes to whichever widget has the focus and
    // would prove nothing if that were not the dark segment.
    ASSERT_TRUE(stage.tabTo(control->segment(ThemeMode::dark)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(picked, ThemeMode::dark);
}

} // namespace
