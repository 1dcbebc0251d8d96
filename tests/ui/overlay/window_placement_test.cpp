// SPDX-License-Identifier: MIT
#include <ui/overlay/window_placement.h>

#include <platform/key_value_store.h>

#include <support/test_support.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using folvia::ui::WindowPlacement;

namespace {

struct FirstCase {
    const char *name;
    QRect available;
    QRect expected;
    // The window manager's frame around the inner area.
    QMargins frame{};
};

class FirstWindowGeometry : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstWindowGeometry, IsTheSmallerOfTheDefaultAndNinetyPercentCentred)
{
    const FirstCase &c = GetParam();
    const QRect inner = WindowPlacement::firstGeometry(c.available, c.frame);
    EXPECT_EQ(inner, c.expected);
    // The whole framed window is on the screen, centred.
    const QRect outer = inner.marginsAdded(c.frame);
    EXPECT_TRUE(c.available.contains(outer)) << outer.y() + outer.height();
    EXPECT_LE(std::abs(outer.center().x() - c.available.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - c.available.center().y()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstWindowGeometry,
    ::testing::Values(
        // A 1280×800 screen with a 30 px panel on top: 90 % of what is left.
        FirstCase{"screen1280x800", QRect(0, 30, 1280, 770), QRect(64, 68, 1152, 693)},
        FirstCase{"screen800x600", QRect(0, 0, 800, 600), QRect(40, 30, 720, 540)},
        FirstCase{"screen1920x1080", QRect(0, 0, 1920, 1080), QRect(320, 140, 1280, 800)},
        // A second screen right of the first.
        FirstCase{"secondScreen", QRect(1920, 0, 1280, 1024), QRect(1984, 112, 1152, 800)},
        // Framed by a window manager: title bar and borders count.
        FirstCase{"framed1280x800", QRect(0, 0, 1280, 800), QRect(65, 61, 1150, 694), {1, 21, 1, 5}},
        FirstCase{"framed800x600", QRect(0, 0, 800, 600), QRect(44, 60, 712, 506), {4, 30, 4, 4}},
        FirstCase{"framedLarge", QRect(0, 0, 1920, 1080), QRect(320, 148, 1280, 800), {1, 21, 1, 5}}),
    [](const auto &info) { return std::string(info.param.name); });

struct RestoreCase {
    const char *name;
    QRect stored;
    QList<QRect> screens;
    std::optional<QRect> expected;
};

class RestoredWindowGeometry : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoredWindowGeometry, OnlyOntoAScreenThatStillExists)
{
    EXPECT_EQ(WindowPlacement::restoredGeometry(GetParam().stored, GetParam().screens), GetParam().expected);
}

const QRect kLaptop(0, 0, 1280, 800);
const QRect kMonitor(1280, 0, 1920, 1080);

INSTANTIATE_TEST_SUITE_P(
    Places, RestoredWindowGeometry,
    ::testing::Values(
        RestoreCase{"asLeft", QRect(100, 50, 900, 600), {kLaptop}, QRect(100, 50, 900, 600)},
        RestoreCase{"onTheSecondScreen", QRect(1500, 100, 1400, 900), {kLaptop, kMonitor}, QRect(1500, 100, 1400, 900)},
        // The monitor was unplugged: no place, the first-start geometry is used.
        RestoreCase{"screenGone", QRect(1500, 100, 1400, 900), {kLaptop}, std::nullopt},
        // Its title strip is above every screen.
        RestoreCase{"titleOffScreen", QRect(100, -400, 900, 300), {kLaptop}, std::nullopt},
        // Larger than the screen it is on now: cut to it.
        RestoreCase{"largerThanScreen", QRect(10, 10, 1900, 1000), {kLaptop}, QRect(0, 0, 1280, 800)},
        // Partly past the right edge: moved fully onto the screen.
        RestoreCase{"pastTheEdge", QRect(1000, 100, 800, 600), {kLaptop}, QRect(480, 100, 800, 600)},
        RestoreCase{"empty", QRect(0, 0, 0, 0), {kLaptop}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

class WindowPlacementTest : public ::testing::Test {
protected:
    folvia::test::TempFolder folder;
    folvia::platform::SettingsKeyValueStore store{folder.file(QStringLiteral("kv.ini"))};
};

TEST_F(WindowPlacementTest, FirstStartThenTheStoredPlace)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect left;
    {
        QWidget window;
        auto *placement = new WindowPlacement(&window, store);
        placement->apply();
        EXPECT_EQ(window.minimumWidth(),
                  std::min(WindowPlacement::kMinimumWidth, WindowPlacement::firstGeometry(available).width()));
        EXPECT_EQ(window.geometry(), WindowPlacement::firstGeometry(available));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Nothing is stored until the user moves or sizes the window.
        EXPECT_FALSE(placement->storedGeometry().has_value());
        left = QRect(available.topLeft() + QPoint(20, 10), QSize(window.minimumWidth() + 10, 480));
        window.setGeometry(left);
        ASSERT_TRUE(folvia::test::waitUntil([&] { return placement->storedGeometry() == left; }));
        // Moved again and closed at once: the last place is kept.
        left.translate(5, 5);
        window.setGeometry(left);
    }
    // The writes went to disk off the interface thread; a new store reads them.
    ASSERT_TRUE(folvia::test::waitUntil([&] {
        folvia::platform::SettingsKeyValueStore reread(folder.file(QStringLiteral("kv.ini")));
        return reread.getInt(QStringLiteral("window_x")) == left.x() &&
               reread.getInt(QStringLiteral("window_y")) == left.y();
    }));
    folvia::platform::SettingsKeyValueStore reread(folder.file(QStringLiteral("kv.ini")));
    QWidget next;
    WindowPlacement(&next, reread).apply();
    EXPECT_EQ(next.geometry(), left);
}

TEST_F(WindowPlacementTest, AStoredPlaceOnAScreenThatIsGoneIsNotUsed)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    store.setInt(QStringLiteral("window_x"), available.right() + 5000);
    store.setInt(QStringLiteral("window_y"), 100);
    store.setInt(QStringLiteral("window_width"), 700);
    store.setInt(QStringLiteral("window_height"), 500);
    QWidget window;
    WindowPlacement placement(&window, store);
    placement.apply();
    EXPECT_EQ(window.geometry(), WindowPlacement::firstGeometry(available));
}

} // namespace
