// SPDX-License-Identifier: MIT
#include "settings_test_support.h"

#include "../controls/ui_test_support.h"

#include <startup/startup_test_support.h>

#include <ui/controls/glass_panel.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/main/default_screen_factory.h>
#include <ui/settings/database_settings_tab.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/settings_tab_button.h>
#include <ui/settings/theme_segmented_control.h>
#include <ui/state/app_context.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_applier.h>
#include <ui/theme/theme_state.h>

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::ui;

namespace {

// As text, so that a failure names the colours.
std::string hex(const QColor &colour)
{
    return colour.name(QColor::HexArgb).toStdString();
}

std::string textColour(const QWidget *widget)
{
    return hex(widget->palette().color(QPalette::WindowText));
}

// Which map a colour is nearer to: the glass fill lies over it, so exact
// values are not to be had.
bool nearer(const QColor &colour, const QColor &to, const QColor &than)
{
    auto distance = [&](const QColor &other) {
        return std::abs(colour.red() - other.red()) + std::abs(colour.green() - other.green()) +
               std::abs(colour.blue() - other.blue());
    };
    return distance(to) < distance(than);
}

// The settings dialog stays open while the user picks Dark in its General
// tab: every part already built takes the dark colours at once, those of the
// tabs not shown included.
TEST(SettingsThemeSwitch, OpenDialogTakesTheDarkColours)
{
    test::StartupHome home;
    home.makeVectorsDatabase();
    auto services = std::make_unique<startup::AppServices>(home.options());
    test::run(services->start());
    test::run(services->theme().setThemeMode(ThemeMode::light));
    setCurrentThemeState(&services->theme());
    loadBundledFonts();
    auto applier = std::make_unique<ThemeApplier>(*qApp, services->theme());
    {
        test::settings::SettingsOverWindow over;
        QMainWindow &host = over.host;
        SettingsDialog *dialog = over.open(services->context(), kGeneralTab);
        ASSERT_NE(dialog, nullptr);
        auto *general = dialog->findChild<GeneralSettingsTab *>();
        ASSERT_NE(general, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !general->instructionsField()->text().isEmpty(); }));
        // Every tab is built before the switch, as after a user's tour.
        for (int tab = 0; tab < kSettingsTabCount; ++tab) {
            QTest::mouseClick(dialog->tabButton(tab), Qt::LeftButton);
            test::processEvents();
        }
        QTest::mouseClick(dialog->tabButton(kGeneralTab), Qt::LeftButton);
        auto *sidebar = dialog->findChild<GlassPanel *>(QStringLiteral("settingsSidebar"));
        ASSERT_NE(sidebar, nullptr);

        const int applied = applier->applyCount();
        ThemeSegmentedControl *control = general->themeControl();
        QTest::mouseClick(control->segment(ThemeMode::dark), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] {
            return services->theme().themeMode() == ThemeMode::dark && control->mode() == ThemeMode::dark &&
                   applier->applyCount() > applied;
        }));

        const Palette &dark = darkPalette();
        const Palette &light = lightPalette();
        auto darkColour = [&](QStringView key) { return hex(dark.color(key, Qt::magenta)); };

        QLabel *title = nullptr;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Settings"))
                title = label;
        ASSERT_NE(title, nullptr);
        ASSERT_NE(hex(light.color(u"settingsTitlesText", Qt::magenta)), darkColour(u"settingsTitlesText"));
        EXPECT_EQ(textColour(title), darkColour(u"settingsTitlesText"));

        // The labels that name their colour key: headings and the folder
        // path of the Database tab among them.
        auto *database = dialog->findChild<DatabaseSettingsTab *>();
        ASSERT_NE(database, nullptr);
        EXPECT_FALSE(database->folderLabel()->property("paletteKey").toString().isEmpty());
        int keyed = 0;
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            const QString key = label->property("paletteKey").toString();
            if (key.isEmpty())
                continue;
            ++keyed;
            EXPECT_EQ(textColour(label), darkColour(key)) << label->text().toStdString() << " " << key.toStdString();
        }
        EXPECT_GT(keyed, 5);

        for (LabeledTextField *field : dialog->findChildren<LabeledTextField *>()) {
            bool titled = false;
            for (QLabel *label : field->findChildren<QLabel *>())
                titled = titled || textColour(label) == darkColour(u"sectionTitle");
            EXPECT_TRUE(titled) << field->objectName().toStdString();
        }

        // The glass side panel shows the dark dialog behind it.
        const QColor lightBehind = light.color(u"settingsDialogMainBackground", Qt::magenta);
        const QColor darkBehind = dark.color(u"settingsDialogMainBackground", Qt::magenta);
        EXPECT_TRUE(test::waitUntil([&] {
            const QImage drawn = dialog->grab().toImage();
            const QPoint below = sidebar->mapTo(dialog, QPoint(sidebar->width() / 2, sidebar->height() - 4));
            return nearer(drawn.pixelColor(below), darkBehind, lightBehind);
        }));

        const char *names[] = {"general", "prompts", "models", "embeddings", "database", "about"};
        for (int tab = 0; tab < kSettingsTabCount; ++tab) {
            QTest::mouseClick(dialog->tabButton(tab), Qt::LeftButton);
            test::settle();
            test::expectScreenReads(&host,
                                    QStringLiteral("settings_switched_to_dark_%1").arg(QLatin1String(names[tab])));
        }
        dialog->dismiss();
        test::processEvents();
    }
    test::waitForQuietServices(*services);
    applier.reset();
    test::run(services->theme().setThemeMode(ThemeMode::system));
    setCurrentThemeState(nullptr);
    applyApplicationTheme(*qApp);
}

// The labels of the Theme control read wherever its thumb stands: white
// where it lies under them, their own ink elsewhere, at each step of a slide
// as its animation sets it, in both themes.
class ThemeControlOnScreen : public ::testing::TestWithParam<ThemeMode> {};

TEST_P(ThemeControlOnScreen, EachLabelReadsAtEveryStepOfTheSlide)
{
    test::ScopedTheme theme(GetParam());
    QWidget host;
    host.setObjectName(QStringLiteral("themeControlHost"));
    auto *control = new ThemeSegmentedControl(&host);
    control->move(12, 12);
    host.resize(control->width() + 24, control->height() + 24);
    QObject::connect(control, &ThemeSegmentedControl::modePicked, control, &ThemeSegmentedControl::setMode);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(control->segment(ThemeMode::light), Qt::LeftButton);
    ASSERT_EQ(control->mode(), ThemeMode::light);
    ASSERT_TRUE(test::waitUntil([&] { return !control->isSliding(); }));

    // From under "System" to under "Light", the picked segment.
    for (const qreal step : {0.0, 0.3, 0.5, 0.8, 1.0, 1.4, 1.7, 2.0}) {
        control->setThumbPosition(step);
        test::expectScreenReads(
            &host,
            QStringLiteral("theme_control_%1_%2").arg(QLatin1String(test::themeName(GetParam()))).arg(int(step * 10)));
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeControlOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
