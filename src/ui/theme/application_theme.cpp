// SPDX-License-Identifier: MIT
#include <ui/theme/application_theme.h>

#include <ui/theme/fonts.h>
#include <ui/theme/platform_appearance.h>
#include <ui/theme/theme_look.h>

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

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

// "#AARRGGBB" is what Qt stylesheets read as a colour with alpha.
QString css(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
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
    palette.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(highlight, 0.5));
    return palette;
}

ThemedWidgetSheets buildThemedWidgetSheets(const Palette &source)
{
    const Palette &p = effectivePalette(source);
    const QString track = css(pick(p, u"scrollbarTrack"));
    const QString thumb = css(pick(p, u"scrollbarThumb"));
    const QString thumbHover = css(pick(p, u"scrollbarThumbHover"));
    const QString menuBackground = css(pick(p, u"contextMenuBackground"));
    const QString menuBorder = css(pick(p, u"contextMenuBorder"));
    const QString menuHover = css(pick(p, u"contextMenuItemHover"));
    const QString menuText = css(pick(p, u"contextMenuText"));
    const QString menuDivider = css(pick(p, u"contextMenuDivider"));
    const QString dimmed = css(pick(p, u"dimmedText"));
    const QString text = css(pick(p, u"text"));
    const QString menuBar = css(pick(p, u"sideBarBackground"));

    ThemedWidgetSheets sheets;
    sheets.scrollBar =
        QStringLiteral(
            "QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }"
            "QScrollBar:horizontal { background: %1; height: 10px; margin: 0; border: none; }"
            "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; margin: 1px; }"
            "QScrollBar::handle:horizontal { background: %2; min-width: 24px; border-radius: 4px; margin: 1px; }"
            "QScrollBar::handle:hover { background: %3; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(track, thumb, thumbHover);
    sheets.toolTip =
        QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 6px; }")
            .arg(menuBackground, menuText, menuBorder);
    sheets.menu = QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                                 "QMenu::item { padding: 6px 20px 6px 16px; background: transparent; }"
                                 "QMenu::item:selected { background-color: %4; }"
                                 "QMenu::item:disabled { color: %5; }"
                                 "QMenu::separator { height: 1px; background: %6; margin: 4px 8px; }")
                      .arg(menuBackground, menuText, menuBorder, menuHover, dimmed, menuDivider);
    sheets.menuBar = QStringLiteral("QMenuBar { background-color: %1; color: %2; }"
                                    "QMenuBar::item { background: transparent; padding: 4px 10px; }"
                                    "QMenuBar::item:selected { background-color: %3; }")
                         .arg(menuBar, text, menuHover);
    return sheets;
}

const QString &ThemedWidgetSheets::forWidget(const QWidget *widget) const
{
    if (qobject_cast<const QScrollBar *>(widget))
        return scrollBar;
    if (qobject_cast<const QMenu *>(widget))
        return menu;
    if (qobject_cast<const QMenuBar *>(widget))
        return menuBar;
    return toolTip;
}

bool takesThemedWidgetStyleSheet(const QWidget *widget)
{
    return qobject_cast<const QScrollBar *>(widget) || qobject_cast<const QMenu *>(widget) ||
           qobject_cast<const QMenuBar *>(widget) || widget->inherits("QTipLabel");
}

namespace {

const Palette *&appliedPalette()
{
    static const Palette *applied = nullptr;
    return applied;
}

ThemedWidgetSheets &themedWidgetSheets()
{
    static ThemedWidgetSheets sheets;
    return sheets;
}

void giveThemedSheet(QWidget *widget)
{
    const QString &sheet = themedWidgetSheets().forWidget(widget);
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// Scroll bars, menus and tool tips made after the look was applied take
// the current sheet when they are first polished, and those hidden while it
// was applied when they are shown.
class ThemedSheetFollower final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (takesThemedWidgetStyleSheet(widget))
                giveThemedSheet(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

const Palette *appliedApplicationPalette()
{
    return appliedPalette();
}

void applyApplicationTheme(QApplication &app)
{
    rememberPlatformPalette();
    // Setting a style re-polishes every widget, so it is set once. (With a
    // stylesheet, app.style() is Qt's stylesheet wrapper, not the base style,
    // so the style we made is tracked instead; the application owns it.)
    static QPointer<QStyle> fusion;
    if (!fusion) {
        fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        app.setStyle(fusion);
    }
    loadBundledFonts();
    app.setFont(appFont(13));
    const Palette &palette = currentPalette();
    app.setPalette(buildApplicationPalette(palette));
    appliedPalette() = &palette;
    // The application has no style sheet: under one every widget is
    // polished through the sheet, a widget given a new parent is restyled
    // with all it holds, and a new sheet re-polishes every widget. The
    // colours go to the few widgets that take them from a sheet.
    themedWidgetSheets() = buildThemedWidgetSheets(palette);
    static QPointer<ThemedSheetFollower> follower;
    if (!follower) {
        follower = new ThemedSheetFollower(&app);
        app.installEventFilter(follower);
    }
    // Qt parses a sheet for each widget that is given one; a hidden widget
    // takes the new sheet when it is shown.
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->isVisible() && takesThemedWidgetStyleSheet(widget))
            giveThemedSheet(widget);
    emit themeLook().applied();
}

} // namespace folvia::ui
