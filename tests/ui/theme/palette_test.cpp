// SPDX-License-Identifier: MIT
#include <ui/theme/color_keys.h>
#include <ui/theme/palette.h>

#include <gtest/gtest.h>

#include <QSet>

using namespace folvia::ui;

namespace {

// Every key of the two maps, in the dark map's order followed by the two
// light-only keys.
const QStringList kAllKeys = {
    "background", "sideBarBackground", "sidebarSelected", "sidebarHoverBackground", "defaultCellBackground",
    "mainBorder", "tableHeaderBorder", "activeBackground", "border", "foreground", "selectedBackground", "text",
    "sidebarText", "headerText", "secondaryText", "buttonBackground", "buttonForeground",
    "secondaryButtonBackground", "activeButtonBackground", "column_icons", "plainButtonBackground",
    "dialogBackground", "dialogTitleText", "borderColor", "overlayBackground", "grayText", "primary",
    "primaryHover", "cellHoverBackground", "cellBackground", "tableCellBorder", "dimmedText", "white", "white70",
    "transparent", "black", "headerBorder", "frozenBorder", "tableHeaderBackground", "lowerTableHeaderBackground",
    "overlayDim", "shadowColor", "progressBackground", "progressForeground", "progressBarBackground",
    "progressBarBorder", "sectionTitle", "sectionTitleBold", "labelText", "valueText", "overlayBackground2",
    "overlayTransparent", "boxShadowColor", "closeButtonColor", "errorText", "closeButtonText",
    "overlayBackgroundDark", "white60", "black20", "primary10", "primary20", "promptHoverBackground", "promptText",
    "promptTextSecondary", "promptBorder", "promptBackground", "promptBackgroundHover", "promptIcon",
    "promptIconHover", "aiBadgeBackground", "aiBadgeBackgroundHover", "aiBadgeText", "aiBadgeTextHover",
    "autoAwesomeIcon", "promptHoverBackground2", "promptBorder2", "promptText2", "promptTextSecondary2",
    "promptIcon2", "promptIconHover2", "columnName", "editModeBackground", "editModeActive", "editModeBorder",
    "editModeActiveBorder", "editModeIcon", "editModeActiveIcon", "keyboardReturnIcon", "floatingWindowBackground",
    "floatingWindowShadow", "floatingWindowBorder", "floatingWindowContentBackground", "floatingWindowContentBorder",
    "floatingWindowContentBorderInactive", "floatingWindowHeaderBackground", "floatingWindowHeaderBorder",
    "floatingWindowHeaderText", "floatingWindowHeaderSubtext", "floatingWindowContentText",
    "floatingErrorBackground", "floatingErrorBorder", "floatingErrorText", "floatingErrorIconDismiss",
    "saveButtonBackground", "saveButtonText", "saveButtonIcon", "cancelButtonText", "markdownText",
    "markdownHeadingText", "markdownCodeText", "markdownCodeBackground", "markdownBlockquoteText",
    "markdownListBulletText", "textSizeButtonBackground", "textSizeButtonBorder", "textSizeButtonIcon",
    "undoButtonText", "undoButtonIcon", "toolbarButtonBackground", "toolbarButtonHover", "toolbarButtonIcon",
    "toolbarButtonIconHover", "toolbarDivider", "searchBarBackground", "contextMenuBackground", "contextMenuBorder",
    "contextMenuItemHover", "contextMenuText", "contextMenuDivider", "listActiveSelectionForeground",
    "listActiveSelectionBackground", "processingIndicatorBackground", "processingIndicatorText",
    "processingIndicatorProgress", "cellEditorBackground", "cellEditorBorder", "cellEditorActiveBorder",
    "cellEditorText", "cellEditorPlaceholder", "frozenColumnBackground", "frozenColumnBorder", "frozenColumnShadow",
    "scrollbarTrack", "scrollbarThumb", "scrollbarThumbHover", "aiToggleButtonActiveBackground",
    "aiToggleButtonInactiveBackground", "aiToggleButtonActiveIcon", "aiToggleButtonInactiveIcon",
    "toggleButtonActiveBackground", "toggleButtonInactiveBackground", "toggleButtonActiveBorder",
    "toggleButtonInactiveBorder", "toggleButtonActiveText", "toggleButtonInactiveText", "toggleButtonActiveIcon",
    "toggleButtonInactiveIcon", "textEditorBackground", "textEditorText", "textEditorPlaceholder",
    "settingsDialogMainBackground", "settingsDialogBackground", "settingsDialogBorder", "settingsDialogShadow",
    "settingsDialogInputBackground", "settingsDialogSelectedTab", "settingsDialogHoverBackground",
    "settingsDialogText", "settingsTitlesText", "settingsDialogSecondaryText", "glassyWidgetBackground",
    "themeButtonBackground", "themeButtonBorder", "themeButtonActiveBackground", "themeButtonText",
    "themeButtonActiveText", "highlightsDialogBackground", "highlightsDialogBorder",
    "highlightsDialogHeaderBackground", "highlightsDialogTitleText", "highlightsDialogSecondaryText",
    "highlightsDialogBadgeBackground", "highlightsDialogBadgeText", "highlightsDialogCloseIcon",
    "highlightsDialogHighlightBackground", "highlightsDialogCommentBackground", "highlightsDialogCommentIcon",
    "highlightsDialogNoteBorder", "highlightsDialogNoteBackground", "highlightsDialogText",
    "highlightsDialogTextHighlights", "cellMagicIcon", "cellMagicIconBorder", "cellMagicIconHover",
    "cellMagicIconBorderHover", "cellMagicIconBackground", "cellMagicIconBackgroundHover", "focusBorder",
    "input.background", "input.border", "input.foreground", "input.placeholderForeground", "textLink.foreground",
    "dialogText", "dialogSecondaryText", "dialogHeaderText", "settingsDialogSidebarBackground",
    "settingsDialogSidebarBorder"};

const QStringList kDarkOnly = {"tableHeaderBorder", "overlayBackgroundDark", "white60", "black20", "primary10",
                               "primary20", "autoAwesomeIcon", "promptHoverBackground2", "promptBorder2",
                               "promptText2", "promptTextSecondary2", "promptIcon2", "promptIconHover2",
                               "dialogText", "dialogSecondaryText", "dialogHeaderText"};
const QStringList kLightOnly = {"settingsDialogSidebarBackground", "settingsDialogSidebarBorder"};

// Keys that controls ask for although neither map holds them.
const QStringList kInNeither = {"buttonBorder", "buttonText", "closeButtonBackground", "descriptionForeground",
                                "editorGroupHeader.tabsBackground", "errorBackground", "errorForeground",
                                "floatingWindowHeaderSubtle", "inputBackground", "inputPlaceholder", "progressBar",
                                "searchBarBorder", "searchBarClear", "searchBarHint", "searchBarIcon",
                                "searchBarText"};

QStringList without(const QStringList &keys, const QStringList &dropped)
{
    QStringList kept;
    for (const QString &key : keys) {
        if (!dropped.contains(key))
            kept.append(key);
    }
    return kept;
}

struct TellingValue {
    const char *key;
    QRgb dark;
    QRgb light;
};

const TellingValue kTellingValues[] = {
    {"background", 0xFF181818, 0xFFFFFFFF},
    {"sideBarBackground", 0xFF131313, 0xFFF7F8FC},
    {"text", 0xFFE4E4E4, 0xFF000000},
    {"foreground", 0xFFCCCCCC, 0xFF666666},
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
    {"textLink.foreground", 0xFF3794FF, 0xFF0078D4},
};

QRgb argb(const Palette &palette, const QString &key)
{
    const auto colour = palette.lookup(key);
    return colour ? colour->rgba() : 0x12345678;
}

} // namespace

TEST(PaletteTest, MapsHoldExactlyTheirKeysInOrder)
{
    ASSERT_EQ(kAllKeys.size(), 208);
    ASSERT_EQ(QSet<QString>(kAllKeys.begin(), kAllKeys.end()).size(), 208);

    EXPECT_EQ(darkPalette().size(), 206);
    EXPECT_EQ(lightPalette().size(), 192);
    EXPECT_EQ(darkPalette().keys(), without(kAllKeys, kLightOnly));
    EXPECT_EQ(lightPalette().keys(), without(kAllKeys, kDarkOnly));

    QStringList unionKeys = darkPalette().keys();
    for (const QString &key : lightPalette().keys()) {
        if (!unionKeys.contains(key))
            unionKeys.append(key);
    }
    EXPECT_EQ(unionKeys, kAllKeys);
}

TEST(PaletteTest, TellingValuesAreExact)
{
    for (const auto &value : kTellingValues) {
        SCOPED_TRACE(value.key);
        const QString key = QString::fromLatin1(value.key);
        EXPECT_EQ(argb(darkPalette(), key), value.dark);
        EXPECT_EQ(argb(lightPalette(), key), value.light);
    }
    EXPECT_EQ(argb(lightPalette(), "settingsDialogSidebarBackground"), 0xFFEEEEEEu);
    EXPECT_FALSE(darkPalette().lookup(u"settingsDialogSidebarBackground").has_value());
}

TEST(PaletteTest, KeysNeitherMapHoldsYieldNothing)
{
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
    const QStringList surfaces = {"background", "sideBarBackground", "cellBackground", "dialogBackground",
                                  "contextMenuBackground", "input.background", "textEditorBackground",
                                  "cellEditorBackground", "floatingWindowContentBackground"};
    for (const QString &key : surfaces) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_LT(darkPalette().lookup(key)->lightnessF(), 0.25);
        EXPECT_GT(lightPalette().lookup(key)->lightnessF(), 0.85);
    }
    const QStringList texts = {"text", "sidebarText", "markdownText", "contextMenuText", "cellEditorText",
                               "textEditorText", "settingsDialogText", "floatingWindowContentText"};
    for (const QString &key : texts) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_GT(darkPalette().lookup(key)->lightnessF(), 0.7);
        EXPECT_LT(lightPalette().lookup(key)->lightnessF(), 0.3);
    }
}

TEST(PaletteTest, EmptyPaletteAndFallbacks)
{
    const Palette empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isDark());
    EXPECT_FALSE(empty.lookup(u"background").has_value());
    EXPECT_EQ(empty.color(u"background", Qt::red), QColor(Qt::red));

    EXPECT_TRUE(darkPalette().isDark());
    EXPECT_FALSE(lightPalette().isDark());
    EXPECT_EQ(darkPalette().color(u"errorForeground", Qt::green), QColor(Qt::green));
    EXPECT_EQ(darkPalette().color(color_key::input_background, Qt::green).rgba(), 0xFF1E1E1Eu);
    EXPECT_EQ(lightPalette().color(color_key::column_icons, Qt::green), *lightPalette().lookup(u"column_icons"));
}
