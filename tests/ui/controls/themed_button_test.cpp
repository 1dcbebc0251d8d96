// SPDX-License-Identifier: MIT
#include "ui_test_support.h"

#include <ui/controls/control_style.h>
#include <ui/controls/themed_button.h>

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace folvia::ui;

namespace {

// Renders buttons off screen and judges them by the colour of one pixel, taken here at half the
// width and row 3 instead of mid-height. The image starts out transparent, so the sampled alpha
// tells how strongly the button was drawn. Tests that sample colours set a ScopedTheme first,
// because both the style and the palette come from it. Clicks and presses are sent straight to the
// button, and the last test checks a whole gallery in both themes.
QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, 3);
}

// Takes ownership, so the button must have been made without a parent that would delete it too.
// The common size puts the sampled pixel in the same place on buttons that are compared.
std::unique_ptr<ThemedButton> sized(ThemedButton *button)
{
    button->resize(120, 28);
    return std::unique_ptr<ThemedButton>(button);
}

TEST(ThemedButton, WithoutActionIsDisabledAndDrawnAtHalfStrength)
{
    // The program's style draws the button.
    folvia::test::ScopedTheme theme(ThemeMode::light);
    int runs = 0;
    auto enabled = sized(primaryButton(QStringLiteral("Save"), [&] { ++runs; }));
    // An empty std::function means there is no action, which disables the button. A lambda with an
    // empty body still counts as an action.
    auto disabled = sized(primaryButton(QStringLiteral("Save"), std::function<void()>()));
    EXPECT_TRUE(enabled->isEnabled());
    EXPECT_FALSE(disabled->isEnabled());

    disabled->show();
    QTest::mouseClick(disabled.get(), Qt::LeftButton);
    EXPECT_EQ(runs, 0);

    const QColor full = centre(folvia::test::renderAlone(enabled.get()));
    const QColor half = centre(folvia::test::renderAlone(disabled.get()));
    EXPECT_NEAR(full.alphaF(), 1.0, 0.02);
    EXPECT_NEAR(half.alphaF(), 0.5, 0.03);
    // Still the blue gradient, only fainter.
    EXPECT_GT(half.blue(), half.red() + 100);
}

TEST(ThemedButton, ClickRunsActionButReleaseOutsideDoesNot)
{
    // The program's style draws the button.
    folvia::test::ScopedTheme theme(ThemeMode::light);
    int runs = 0;
    auto button = sized(primaryButton(QStringLiteral("Go"), [&] { ++runs; }));
    button->show();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    QTest::mousePress(button.get(), Qt::LeftButton);
    EXPECT_TRUE(button->isDown());
    QTest::mouseMove(button.get(), QPoint(500, 500));
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(runs, 1);
}

TEST(ThemedButton, PressLayerDarkensOnlyEnabledButtons)
{
    // The program's style draws the button.
    folvia::test::ScopedTheme theme(ThemeMode::light);
    auto button = sized(dangerButton(QStringLiteral("Delete"), [] {}));
    const QColor up = centre(folvia::test::renderAlone(button.get()));
    button->setDown(true);
    const QColor down = centre(folvia::test::renderAlone(button.get()));
    EXPECT_LT(down.red(), up.red());
    // The pressed layer leaves about 94 % of the red: a value of 200 would fall to 188, give or
    // take 3.
    EXPECT_NEAR(down.red(), up.red() * 0.94, 3);

    // A pressed colour replaces the light black layer.
    button->setPressedColor(QColor(0, 255, 0, 128));
    const QColor tinted = centre(folvia::test::renderAlone(button.get()));
    // Alpha 128 of 255 brings in about half of the full green, roughly 128, whatever the red
    // button adds below it.
    EXPECT_GT(tinted.green(), 100);

    auto disabled = sized(dangerButton(QStringLiteral("Delete"), std::function<void()>()));
    const QColor idle = centre(folvia::test::renderAlone(disabled.get()));
    disabled->setDown(true);
    EXPECT_EQ(centre(folvia::test::renderAlone(disabled.get())), idle);
}

TEST(ThemedButton, VariantsUseTheirColours)
{
    folvia::test::ScopedTheme theme(ThemeMode::light);
    auto danger = sized(dangerButton(QStringLiteral("Delete"), [] {}));
    // The red of the variant, kept dark enough for its white label to read.
    const QColor red = centre(folvia::test::renderAlone(danger.get()));
    const QColor readable = fillForInk(QColor::fromRgba(kDangerRed), Qt::white, 0.9);
    EXPECT_NEAR(red.red(), readable.red(), 3);
    EXPECT_NEAR(red.green(), readable.green(), 6);
    EXPECT_GT(red.red(), red.green() + 120);
    EXPECT_GE(contrastRatio(red, Qt::white), kReadableContrast);

    auto secondary = sized(secondaryButton(QStringLiteral("Cancel"), [] {}));
    EXPECT_TRUE(secondary->isSecondary());
    EXPECT_EQ(secondary->color(), paletteColor(u"secondaryButtonBackground"));
    EXPECT_EQ(secondary->labelColor(), paletteColor(u"text"));

    auto disabledSecondary = sized(secondaryButton(QStringLiteral("Cancel"), std::function<void()>()));
    const QColor faded = centre(folvia::test::renderAlone(disabledSecondary.get()));
    const QColor base = paletteColor(u"secondaryButtonBackground");
    // The palette colour may itself be partly transparent, so the expected value is half of its
    // alpha and not a flat 0.5. A base of 0.8 would give 0.4.
    EXPECT_NEAR(faded.alphaF(), base.alphaF() * 0.5, 0.05);
}

TEST(ThemedButton, KeepsMinimumSizeAndArrowCursor)
{
    auto button = std::unique_ptr<ThemedButton>(primaryButton(QStringLiteral("OK"), [] {}));
    EXPECT_GE(button->sizeHint().width(), ThemedButton::kMinimumWidth);
    EXPECT_GE(button->sizeHint().height(), ThemedButton::kMinimumHeight);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
}

TEST(ThemedButton, EveryVariantReadsInBothThemes)
{
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        folvia::test::ScopedTheme theme(mode);
        // Declared after the theme, the gallery and the buttons it owns are destroyed before the
        // theme is reset.
        QWidget gallery;
        gallery.setAutoFillBackground(true);
        gallery.resize(420, 110);
        int y = 10;
        for (const bool enabled : {true, false}) {
            std::function<void()> action = enabled ? std::function<void()>([] {}) : std::function<void()>();
            ThemedButton *buttons[] = {primaryButton(QStringLiteral("Primary"), action, &gallery),
                                       secondaryButton(QStringLiteral("Secondary"), action, &gallery),
                                       dangerButton(QStringLiteral("Danger"), action, &gallery)};
            int x = 10;
            for (ThemedButton *b : buttons) {
                // Columns start at x 10, 140 and 270, so the last ends at 390 inside the width of
                // 420. Enabled buttons sit at y 10 and disabled ones at y 50.
                b->setGeometry(x, y, 120, b->sizeHint().height());
                x += 130;
            }
            y += 40;
        }
        gallery.show();
        folvia::test::expectScreenReads(&gallery, QStringLiteral("buttons-%1").arg(folvia::test::themeName(mode)));
    }
}

} // namespace
