// SPDX-License-Identifier: MIT
#include <ui/theme/application_theme.h>

#include <ui/theme/color_math.h>
#include <ui/theme/focus_visibility.h>
#include <ui/theme/folvia_style.h>
#include <ui/theme/fonts.h>
#include <ui/theme/platform_appearance.h>
#include <ui/theme/theme_look.h>

#include <QApplication>
#include <QPointer>
#include <QToolTip>

namespace folvia::ui {

namespace {

// Before a theme state exists (an early error window, a test) the look
// still needs colours; the light map stands in.
const Palette &effectivePalette(const Palette &palette)
{
    return palette.isEmpty() ? lightPalette() : palette;
}

QColor pick(const Palette &palette, QStringView key)
{
    return palette.color(key, QColor::fromRgba(kThemeColorFallback));
}

} // namespace

QPalette buildApplicationPalette(const Palette &source)
{
    const Palette &p = effectivePalette(source);
    const QColor background = pick(p, u"background");
    const QColor text = pick(p, u"text");
    const QColor base = pick(p, u"input.background");
    const QColor button = pick(p, u"buttonBackground");
    const QColor buttonText = pick(p, u"buttonForeground");
    const QColor highlight = pick(p, u"primary");
    const QColor dimmed = pick(p, u"dimmedText");

    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, pick(p, u"sideBarBackground"));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, pick(p, u"input.placeholderForeground"));
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, buttonText);
    palette.setColor(QPalette::BrightText, pick(p, u"errorText"));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, pick(p, u"saveButtonText"));
    palette.setColor(QPalette::Link, pick(p, u"textLink.foreground"));
    palette.setColor(QPalette::LinkVisited, pick(p, u"textLink.foreground"));
    palette.setColor(QPalette::ToolTipBase, pick(p, u"contextMenuBackground"));
    palette.setColor(QPalette::ToolTipText, pick(p, u"contextMenuText"));

    // Fusion derives its bevels from these; keep them within the theme's
    // own greys so frames never flash white in the dark theme.
    const QColor border = pick(p, u"border");
    palette.setColor(QPalette::Light, button.lighter(115));
    palette.setColor(QPalette::Midlight, button.lighter(107));
    palette.setColor(QPalette::Mid, border);
    palette.setColor(QPalette::Dark, border.darker(130));
    palette.setColor(QPalette::Shadow, pick(p, u"shadowColor"));

    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(highlight, 0.5));
    return palette;
}

namespace {

const Palette *&appliedPalette()
{
    static const Palette *applied = nullptr;
    return applied;
}

} // namespace

const Palette *appliedApplicationPalette()
{
    return appliedPalette();
}

void applyApplicationTheme(QApplication &app)
{
    rememberPlatformPalette();
    // Setting a style re-polishes every widget, so it is set once; the
    // application owns it.
    static QPointer<QStyle> style;
    if (!style) {
        style = new FolviaStyle;
        app.setStyle(style);
    }
    followKeyboardFocus(app);
    loadBundledFonts();
    const QFont font = appFont(13);
    app.setFont(font);
    const Palette &palette = currentPalette();
    const QPalette built = buildApplicationPalette(palette);
    // The application has no style sheet: the style draws from this
    // palette and the colour map, so a new palette repaints every widget in
    // the new colours. Tool tips keep a palette and font of their own.
    app.setPalette(built);
    QToolTip::setPalette(built);
    QToolTip::setFont(font);
    appliedPalette() = &palette;
    emit themeLook().applied();
}

} // namespace folvia::ui
