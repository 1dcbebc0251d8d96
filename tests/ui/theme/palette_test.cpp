// SPDX-License-Identifier: MIT
#include <ui/theme/color_keys.h>
#include <ui/theme/palette.h>

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <cmath>
#include <string>

using namespace folvia::ui;

namespace {

// Pins the dark and light colour maps: which keys each holds, the exact values of selected keys,
// and whether texts can be read on their surfaces. The key lists and the value table are the
// expectations, and the tests walk them against darkPalette() and lightPalette(). Contrast is
// worked out by blending translucent colours down to opaque ones first, then comparing their
// luminance. A key added to one map alone has to be entered in the matching list here, or the
// first test fails.
const QStringList kDarkOnly = {"tableHeaderBorder",
                               "overlayBackgroundDark",
                               "white60",
                               "black20",
                               "primary10",
                               "primary20",
                               "autoAwesomeIcon",
                               "promptHoverBackground2",
                               "promptBorder2",
                               "promptText2",
                               "promptTextSecondary2",
                               "promptIcon2",
                               "promptIconHover2",
                               "dialogText",
                               "dialogSecondaryText",
                               "dialogHeaderText"};
const QStringList kLightOnly = {"settingsDialogSidebarBackground", "settingsDialogSidebarBorder"};

// Keys that controls ask for although neither map holds them.
const QStringList kInNeither = {"buttonBorder",
                                "buttonText",
                                "closeButtonBackground",
                                "descriptionForeground",
                                "editorGroupHeader.tabsBackground",
                                "errorBackground",
                                "errorForeground",
                                "floatingWindowHeaderSubtle",
                                "inputBackground",
                                "inputPlaceholder",
                                "progressBar",
                                "searchBarBorder",
                                "searchBarClear",
                                "searchBarHint",
                                "searchBarIcon",
                                "searchBarText"};

// Colours are 0xAARRGGBB, alpha first: white70 in the dark map is 0xB3FFFFFF, an alpha of 179 /
// 255, about 0.70.
struct TellingValue {
    const char *key;
    QRgb dark;
    QRgb light;
};

// Compared on all 32 bits. The colour channels count even at alpha 0, so 0x002E2E2E and 0x00EDEDED
// are told apart from plain transparent.
const TellingValue kTellingValues[] = {
    {"background", 0xFF181818, 0xFFFFFFFF},
    {"sideBarBackground", 0xFF131313, 0xFFF7F8FC},
    {"text", 0xFFE4E4E4, 0xFF000000},
    // Light: darkened from FF666666 so that its text at 80 % reads on a glass panel.
    {"foreground", 0xFFCCCCCC, 0xFF404040},
    {"secondaryText", 0xFF8E8E93, 0xFF6E6E73},
    {"primary", 0xFF007AFF, 0xFF0078D4},
    {"primaryHover", 0xFF0078D4, 0xFF106EBE},
    {"border", 0xFF27272A, 0xFFCBD5E1},
    {"buttonBackground", 0xFF2C2C2E, 0xFFE8E8E8},
    {"buttonForeground", 0xFFE0E0E0, 0xFF1F1F1F},
    {"plainButtonBackground", 0x00000000, 0xFFF1F1F1},
    {"dialogBackground", 0xFF2D2D2D, 0xFFF5F5F5},
    {"cellHoverBackground", 0xFF202020, 0xFFFF7171},
    {"white", 0xFFFFFFFF, 0xFF000000},
    {"white70", 0xB3FFFFFF, 0xB3000000},
    {"black", 0xFF000000, 0xFFFFFFFF},
    {"transparent", 0x00000000, 0x00000000},
    {"tableHeaderBackground", 0x002E2E2E, 0x00EDEDED},
    {"overlayDim", 0x4D000000, 0x4DFFFFFF},
    {"shadowColor", 0x33000000, 0x33000000},
    {"floatingWindowBackground", 0x6A1F1F1F, 0xA4FFFFFF},
    {"glassyWidgetBackground", 0x961B1B1B, 0xCAFFFFFF},
    {"settingsDialogBackground", 0x6F2D2D2D, 0xFFFFFFFF},
    {"settingsDialogSelectedTab", 0xFF0066FF, 0xFF0078D4},
    {"focusBorder", 0xFF007FD4, 0xFF0078D4},
    {"input.background", 0xFF1E1E1E, 0xFFFAFAFA},
    {"input.border", 0xFF3C3C3C, 0xFFE0E0E0},
    {"input.foreground", 0xFFCCCCCC, 0xFF333333},
    {"input.placeholderForeground", 0xFF808080, 0xFF767676},
    // Light: darkened from FF0078D4 so that a link reads on the settings grey.
    {"textLink.foreground", 0xFF3794FF, 0xFF0064B1},
};

// A missing key yields a marker that no expected value uses, so the comparison fails with a
// readable mismatch instead of dereferencing an empty optional.
QRgb argb(const Palette &palette, const QString &key)
{
    const auto colour = palette.lookup(key);
    return colour ? colour->rgba() : 0x12345678;
}

// WCAG relative luminance and contrast ratio; a translucent colour is
// composed over the surface it is painted on first.
double luminance(const QColor &c)
{
    // Turns a gamma-coded channel into linear light: a straight division near black, a power curve
    // above it. A value of 0.5 becomes (0.555 / 1.055)^2.4, about 0.21.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Blends each channel by the alpha of the upper colour. The result is opaque and the alpha of the
// lower one is ignored, so the lower colour has to be opaque already. White at alpha 0x4D over
// black gives 77 / 255, about 0.30, in each channel.
QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

// Symmetric in its arguments, and from 1 for equal colours to 21 for black on white: (1 + 0.05) /
// (0 + 0.05).
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(PaletteTest, BothMapsHoldTheSameKeysButTheirOwn)
{
    for (const Palette *palette : {&darkPalette(), &lightPalette()}) {
        const QStringList keys = palette->keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "a key appears twice";
        for (const QString &key : keys)
            EXPECT_TRUE(palette->lookup(key).has_value()) << key.toStdString();
    }
    // First every unshared key has to be listed as such, then every listed key has to be absent
    // from the other map, which catches stale entries.
    const QStringList dark = darkPalette().keys();
    const QStringList light = lightPalette().keys();
    for (const QString &key : dark)
        EXPECT_TRUE(light.contains(key) || kDarkOnly.contains(key)) << "only in the dark map: " << key.toStdString();
    for (const QString &key : light)
        EXPECT_TRUE(dark.contains(key) || kLightOnly.contains(key)) << "only in the light map: " << key.toStdString();
    for (const QString &key : kDarkOnly)
        EXPECT_FALSE(light.contains(key)) << key.toStdString();
    for (const QString &key : kLightOnly)
        EXPECT_FALSE(dark.contains(key)) << key.toStdString();
}

TEST(PaletteTest, TextKeysStandOutFromTheirBackgrounds)
{
    struct Pair {
        const char *text;
        const char *surface;
    };
    // Each pair has to hold in both maps, so a colour changed in one of them can fail here on its
    // own.
    const Pair pairs[] = {
        {"text", "background"},
        {"sidebarText", "sideBarBackground"},
        {"markdownText", "cellBackground"},
        {"contextMenuText", "contextMenuBackground"},
        {"cellEditorText", "cellEditorBackground"},
        {"textEditorText", "textEditorBackground"},
        {"input.foreground", "input.background"},
        {"buttonForeground", "buttonBackground"},
        {"floatingWindowContentText", "floatingWindowContentBackground"},
        // The editor's mode button: a bare icon on the content box.
        {"editModeActiveIcon", "floatingWindowContentBackground"},
        {"editModeIcon", "floatingWindowContentBackground"},
        // Links and secondary texts on the settings dialog's own greys.
        {"textLink.foreground", "settingsDialogMainBackground"},
        {"grayText", "plainButtonBackground"},
        {"settingsDialogSecondaryText", "settingsDialogMainBackground"},
        {"highlightsDialogSecondaryText", "highlightsDialogHeaderBackground"},
        {"errorText", "dialogBackground"},
    };
    for (const Palette *palette : {&darkPalette(), &lightPalette()}) {
        const QColor base = *palette->lookup(u"background");
        for (const Pair &pair : pairs) {
            SCOPED_TRACE(std::string(pair.text) + " on " + pair.surface + (palette->isDark() ? " (dark)" : " (light)"));
            const auto text = palette->lookup(QString::fromLatin1(pair.text));
            const auto surface = palette->lookup(QString::fromLatin1(pair.surface));
            // ASSERT leaves the whole test at the first missing key, before the optionals are
            // dereferenced.
            ASSERT_TRUE(text && surface);
            // A translucent surface is judged as it looks on the window. plainButtonBackground is
            // 0x00000000 in the dark map, so the ground there is the background, #181818.
            const QColor ground = over(*surface, base);
            // The text is blended over the finished ground, then held to 4.5, the WCAG AA minimum
            // for normal text.
            EXPECT_GE(contrast(over(*text, ground), ground), 4.5);
        }
    }
}

TEST(PaletteTest, TellingValuesAreExact)
{
    for (const auto &value : kTellingValues) {
        SCOPED_TRACE(value.key);
        const QString key = QString::fromLatin1(value.key);
        EXPECT_EQ(argb(darkPalette(), key), value.dark);
        EXPECT_EQ(argb(lightPalette(), key), value.light);
    }
    // Held by the light map only, so it cannot stand in the table, whose rows need a value from
    // both maps.
    EXPECT_EQ(argb(lightPalette(), "settingsDialogSidebarBackground"), 0xFFEEEEEEu);
    EXPECT_FALSE(darkPalette().lookup(u"settingsDialogSidebarBackground").has_value());
}

TEST(PaletteTest, KeysNeitherMapHoldsYieldNothing)
{
    // Asking for such a key ends in the caller's fallback, as errorForeground shows in the last
    // test; a key that joins either map has to leave this list.
    for (const QString &key : kInNeither) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(darkPalette().contains(key));
        EXPECT_FALSE(lightPalette().contains(key));
    }
    // Near misses of real keys are not found either.
    EXPECT_FALSE(darkPalette().contains(u"Background"));
    EXPECT_FALSE(darkPalette().contains(u"backgroun"));
    EXPECT_FALSE(darkPalette().contains(u"background "));
    EXPECT_FALSE(darkPalette().contains(u""));
}

TEST(PaletteTest, EveryColourSuitsItsTheme)
{
    // Opaque colours that carry content: light-looking ones in the dark map
    // would glare, dark ones in the light map would vanish as backgrounds.
    const QStringList surfaces = {"background",           "sideBarBackground",     "cellBackground",
                                  "dialogBackground",     "contextMenuBackground", "input.background",
                                  "textEditorBackground", "cellEditorBackground",  "floatingWindowContentBackground"};
    for (const QString &key : surfaces) {
        SCOPED_TRACE(key.toStdString());
        // Lightness is the mean of the largest and smallest channel. For dialogBackground that is
        // 45 / 255, about 0.18, in the dark map and 245 / 255, about 0.96, in the light one.
        EXPECT_LT(darkPalette().lookup(key)->lightnessF(), 0.25);
        EXPECT_GT(lightPalette().lookup(key)->lightnessF(), 0.85);
    }
    const QStringList texts = {"text",           "sidebarText",    "markdownText",       "contextMenuText",
                               "cellEditorText", "textEditorText", "settingsDialogText", "floatingWindowContentText"};
    for (const QString &key : texts) {
        SCOPED_TRACE(key.toStdString());
        // The bounds are reversed for text; the dark map's text, #E4E4E4, comes to about 0.89.
        EXPECT_GT(darkPalette().lookup(key)->lightnessF(), 0.7);
        EXPECT_LT(lightPalette().lookup(key)->lightnessF(), 0.3);
    }
}

TEST(PaletteTest, EmptyPaletteAndFallbacks)
{
    // A default-built palette holds no keys, answers no to isDark(), and returns the caller's
    // fallback colour.
    const Palette empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isDark());
    EXPECT_FALSE(empty.lookup(u"background").has_value());
    EXPECT_EQ(empty.color(u"background", Qt::red), QColor(Qt::red));

    EXPECT_TRUE(darkPalette().isDark());
    EXPECT_FALSE(lightPalette().isDark());
    EXPECT_EQ(darkPalette().color(u"errorForeground", Qt::green), QColor(Qt::green));
    // The green fallback differs from the expected value, so a constant that names no key would
    // show up at once.
    EXPECT_EQ(darkPalette().color(color_key::input_background, Qt::green).rgba(), 0xFF1E1E1Eu);
    EXPECT_EQ(lightPalette().color(color_key::column_icons, Qt::green), *lightPalette().lookup(u"column_icons"));
}
