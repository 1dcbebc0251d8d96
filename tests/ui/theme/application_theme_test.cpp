// SPDX-License-Identifier: MIT
#include <ui/theme/application_theme.h>
#include <ui/theme/color_math.h>
#include <ui/theme/folvia_style.h>
#include <ui/theme/fonts.h>
#include <ui/theme/palette.h>
#include <ui/theme/platform_appearance.h>
#include <ui/theme/theme_applier.h>
#include <ui/theme/theme_state.h>

#include <platform/key_value_store.h>

#include <support/test_support.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::ui;

namespace {

// Checks that the application-wide palette, font, style and tooltip colours follow the current
// theme map. The fixture publishes a dark ThemeState backed by a store that remembers nothing;
// tests then apply the look directly or through a ThemeApplier that reacts to state changes.
// Expected colours mostly come from that same current map and are compared with the roles Qt
// reports and with pixels grabbed from rendered widgets. The application object outlives each
// test, so the current state and the appearance override have to be cleared afterwards.
class NullKeyValueStore final : public platform::KeyValueStore {
public:
    std::optional<QString> getString(const QString &) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    void setString(const QString &, const QString &) override {}
    void setInt(const QString &, qint64) override {}
    void setBool(const QString &, bool) override {}
    void remove(const QString &) override {}
};

// Each test leaves the application as the other interface tests expect it:
// no current theme state and the platform's appearance.
class ApplicationThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store answers nullopt to every read, so no saved mode can compete with the dark one
        // passed here.
        state = ThemeState::create(store, themeModeIndex(ThemeMode::dark));
        // Only a raw pointer is published; the fixture keeps ownership, so the state has to
        // outlive its time as the current one.
        setCurrentThemeState(state.get());
    }
    void TearDown() override
    {
        // Withdrawn while the state is still alive, since the member is destroyed only after
        // TearDown returns.
        setCurrentThemeState(nullptr);
        setPlatformAppearanceOverride(std::nullopt);
    }

    // Declared before the state created from it, so that it is destroyed after it.
    NullKeyValueStore store;
    std::unique_ptr<ThemeState> state;
};

// The key must exist in the current map: the optional is dereferenced without a check.
QColor paletteColour(QStringView key)
{
    return *currentPalette().lookup(key);
}

// Sums the channel differences, from 0 to 765, and ignores alpha. #181818 against #1C1A18 gives 4
// + 2 + 0 = 6, which is inside the limit of 12 used below.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The middle of a scroll bar's thumb, drawn on the window's background.
QColor scrollThumbColour()
{
    QWidget window;
    window.setAutoFillBackground(true);
    auto *bar = new QScrollBar(Qt::Vertical, &window);
    bar->setRange(0, 100);
    // A page step as large as the range makes the thumb 100 / (100 + 100) of the track, so at
    // value 0 it fills about the top half of the 200 pixels and y = 50 falls near its middle.
    bar->setPageStep(100);
    bar->setGeometry(0, 0, bar->sizeHint().width(), 200);
    window.resize(40, 200);
    window.show();
    // Grabbing the window rather than the bar lets a translucent thumb blend with the background,
    // which is what composite() computes for the expected colour.
    return window.grab(bar->geometry()).toImage().pixelColor(bar->width() / 2, 50);
}

// Stock widgets under the application look, grabbed when a screenshot
// folder is given.
void grabSample(const QString &name)
{
    const QString folder = qEnvironmentVariable("FOLVIA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QWidget window;
    window.resize(360, 260);
    auto *layout = new QVBoxLayout(&window);
    auto *title = new QLabel(QStringLiteral("Default text on the window"), &window);
    title->setFont(appFont(18, 600));
    layout->addWidget(title);
    auto *field = new QLineEdit(&window);
    field->setPlaceholderText(QStringLiteral("Placeholder"));
    layout->addWidget(field);
    auto *check = new QCheckBox(QStringLiteral("A check box"), &window);
    layout->addWidget(check);
    auto *list = new QListWidget(&window);
    for (int i = 0; i < 30; ++i)
        list->addItem(QStringLiteral("Row %1").arg(i));
    list->setCurrentRow(1);
    layout->addWidget(list);
    auto *button = new QPushButton(QStringLiteral("A stock button"), &window);
    layout->addWidget(button);
    window.show();
    QApplication::processEvents();
    QDir().mkpath(folder);
    window.grab().save(QDir(folder).filePath(name));
}

} // namespace

TEST_F(ApplicationThemeTest, PaletteAndStyleComeFromTheCurrentMap)
{
    applyApplicationTheme(*qApp);

    const QPalette app = QApplication::palette();
    EXPECT_EQ(app.color(QPalette::Window), paletteColour(u"background"));
    EXPECT_EQ(app.color(QPalette::WindowText), paletteColour(u"text"));
    EXPECT_EQ(app.color(QPalette::Text), paletteColour(u"text"));
    EXPECT_EQ(app.color(QPalette::Base), paletteColour(u"input.background"));
    EXPECT_EQ(app.color(QPalette::Highlight), paletteColour(u"primary"));
    EXPECT_EQ(QApplication::font().family(), QString::fromLatin1(kRobotoFlexFamily));

    // The style draws scroll bars and menus in the map's colours; nothing
    // has a style sheet.
    const QColor thumb = composite(paletteColour(u"scrollbarThumb"), paletteColour(u"background"));
    EXPECT_LT(colourDistance(scrollThumbColour(), thumb), 12) << scrollThumbColour().name().toStdString();
    QMenu menu;
    menu.addAction(QStringLiteral("An entry"));
    menu.ensurePolished();
    const QImage menuPicture = menu.grab().toImage();
    // Two pixels from the top, halfway across, lies above the entry's text, so this reads the
    // panel colour alone.
    EXPECT_EQ(menuPicture.pixelColor(menuPicture.width() / 2, 2), paletteColour(u"contextMenuBackground"));
    EXPECT_TRUE(menu.styleSheet().isEmpty());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // QToolTip keeps a palette of its own, apart from the application's, so it is checked
    // separately.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), paletteColour(u"contextMenuBackground"));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), paletteColour(u"contextMenuText"));
    grabSample(QStringLiteral("theme_stock_widgets_dark.png"));

    // The program's style, over Fusion.
    auto *style = qobject_cast<FolviaStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(style->baseStyle()->inherits("QFusionStyle"));
}

TEST_F(ApplicationThemeTest, ApplierFollowsEveryChangeOnce)
{
    ThemeApplier applier(*qApp, *state);
    // Construction applies the look once; the spy below is attached later and so does not count
    // that run.
    EXPECT_EQ(applier.applyCount(), 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF181818u);

    QSignalSpy applied(&applier, &ThemeApplier::applied);
    test::run(state->setThemeMode(ThemeMode::light));
    // System mode takes its look from the platform; the override below, false, makes that light,
    // as the white window colour confirms.
    test::run(state->setThemeMode(ThemeMode::system));
    setPlatformAppearanceOverride(false);
    // An emission recorded before wait() starts does not satisfy it, so the rebuild has to come
    // later from the event loop and not inside the setters.
    ASSERT_TRUE(applied.wait(2000));
    // Gives a second queued rebuild the chance to show up in the count.
    QApplication::processEvents();

    EXPECT_EQ(applied.count(), 1); // two changes in one turn, one rebuild
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(QApplication::palette().color(QPalette::Text).rgba(), 0xFF000000u);
    // Stock widgets paint in the new colours.
    const QColor thumb = composite(paletteColour(u"scrollbarThumb"), paletteColour(u"background"));
    EXPECT_LT(colourDistance(scrollThumbColour(), thumb), 12) << scrollThumbColour().name().toStdString();
    grabSample(QStringLiteral("theme_stock_widgets_light.png"));
}

// Every colour of a map as a labelled swatch on the map's background, for a
// look at the values side by side. A picture for a reviewer, not a check:
// scripts/write-screen-pictures.sh runs it.
TEST_F(ApplicationThemeTest, DISABLED_SwatchPictures)
{
    const QString folder = qEnvironmentVariable("FOLVIA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "FOLVIA_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    for (const Palette *map : {&darkPalette(), &lightPalette()}) {
        const QStringList keys = map->keys();
        const int columns = 4;
        // Rounds up: 10 keys in 4 columns need (10 + 3) / 4 = 3 rows.
        const int rows = (static_cast<int>(keys.size()) + columns - 1) / columns;
        QImage image(columns * 300, rows * 22 + 8, QImage::Format_ARGB32);
        image.fill(*map->lookup(u"background"));
        QPainter painter(&image);
        painter.setFont(appFont(12));
        for (int i = 0; i < keys.size(); ++i) {
            // Fills column by column. With 3 rows, key 4 lands in column 1, row 1, at x = 306 and
            // y = 26.
            const QRect cell((i / rows) * 300 + 6, (i % rows) * 22 + 4, 288, 20);
            painter.fillRect(QRect(cell.topLeft(), QSize(36, 18)), *map->lookup(keys[i]));
            painter.setPen(*map->lookup(u"text"));
            painter.drawRect(QRect(cell.topLeft(), QSize(35, 17)));
            painter.drawText(cell.adjusted(44, 0, 0, 0), Qt::AlignVCenter, keys[i]);
        }
        painter.end();
        image.save(QDir(folder).filePath(map->isDark() ? QStringLiteral("theme_palette_dark.png")
                                                       : QStringLiteral("theme_palette_light.png")));
    }
}

TEST_F(ApplicationThemeTest, DefaultTextIsReadableInBothMaps)
{
    for (const Palette *map : {&darkPalette(), &lightPalette()}) {
        const QPalette built = buildApplicationPalette(*map);
        const qreal window = built.color(QPalette::Window).lightnessF();
        const qreal text = built.color(QPalette::WindowText).lightnessF();
        // The absolute difference serves both maps, as the text is the lighter side in the dark
        // one. With #E4E4E4 on #181818 it is about 0.89 - 0.09 = 0.80.
        EXPECT_GT(std::abs(window - text), 0.6) << map->isDark();
    }
    // Before any state exists the look still has colours (the light map).
    EXPECT_EQ(buildApplicationPalette(Palette()).color(QPalette::Window).rgba(), 0xFFFFFFFFu);
}
