// SPDX-License-Identifier: MIT
#include <ui/main/main_window_menus.h>

#include <ui/main/main_window_routes.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace folvia::ui {

// Turns the configured addresses into checked links and builds the three main menus, whose entries
// only call handlers that were passed in. installMainMenus checks each Help address once, while it
// builds the menus, and keeps the resulting optional URL in the entry's closure. A refused address
// leaves its entry visible but inert, as does an empty handler.
std::optional<QUrl> helpWebLink(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // An address without a scheme, such as "example.org/help", parses as a relative path with no
    // host, so it is refused here rather than completed.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    return url;
}

std::optional<QUrl> supportMailLink(const QString &address)
{
    const QString plain = address.trimmed();
    if (plain.isEmpty() || !plain.contains(u'@'))
        return std::nullopt;
    for (const QChar c : plain) {
        if (c == u'?' || c == u'&' || c == u'#' || c == u'/' || c == u':' || c.isSpace() ||
            c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // setPath takes decoded text by default, so "%3F" in an address stays those three characters
    // and does not turn into a '?'.
    url.setPath(plain);
    return url;
}

namespace {

QAction *addEntry(QMenu *menu, const QString &text, std::function<void()> action)
{
    QAction *entry = menu->addAction(text);
    // The menu is the context object, so the connection ends with it. Calling an empty
    // std::function would throw, hence the test.
    QObject::connect(entry, &QAction::triggered, menu, [action = std::move(action)] {
        if (action)
            action();
    });
    return entry;
}

} // namespace

QList<QMenu *> installMainMenus(QMenuBar &menuBar, QWidget &owner, QWidget &shortcutScope, MainMenuHandlers handlers,
                                HelpAddresses addresses)
{
    // The closures copy the handler because the parameters are gone by the time an entry is
    // triggered.
    auto openSettings = [open = handlers.openSettingsDialog](int tab) {
        return [open, tab] {
            if (open)
                open(tab);
        };
    };
    auto openLink = [handlers](std::optional<QUrl> url) {
        return [open = handlers.openExternalLink, url] {
            if (open && url)
                open(*url);
        };
    };

    auto *app = new QMenu(QStringLiteral("Folvia"), &owner);
    QAction *about = addEntry(app, QStringLiteral("About Folvia"), openSettings(kSettingsAboutTab));
    about->setMenuRole(QAction::AboutRole);
    app->addSeparator();
    QAction *settings = addEntry(app, QStringLiteral("Settings"), openSettings(kSettingsGeneralTab));
    settings->setMenuRole(QAction::PreferencesRole);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    app->addSeparator();
    QAction *quit = addEntry(app, QStringLiteral("Quit Folvia"), handlers.quitApplication);
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // One action per key sequence: the same keys on a second shortcut would
    // make both ambiguous and neither would run.
    for (QAction *keyed : {settings, quit}) {
        keyed->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        keyed->setAutoRepeat(true);
        // addAction does not take ownership: the menu still owns the action.
        shortcutScope.addAction(keyed);
    }

    auto *view = new QMenu(QStringLiteral("View"), &owner);
    addEntry(view, QStringLiteral("Toggle Sidebar"), handlers.toggleSidebar);
    addEntry(view, QStringLiteral("Writer Window"), handlers.openWriterWindow);

    auto *help = new QMenu(QStringLiteral("Help"), &owner);
    addEntry(help, QStringLiteral("Features Request"), openLink(helpWebLink(addresses.featureRequest)));
    addEntry(help, QStringLiteral("Email Support"), openLink(supportMailLink(addresses.supportEmail)));
    addEntry(help, QStringLiteral("Join Discord"), openLink(helpWebLink(addresses.communityChat)));
    help->addSeparator();
    // The default role goes by the text on macOS, and "About" would match it.
    QAction *helpAbout = addEntry(help, QStringLiteral("About Folvia"), openSettings(kSettingsAboutTab));
    // Only one entry may take the application menu's About place.
    helpAbout->setMenuRole(QAction::NoRole);

    const QList<QMenu *> menus{app, view, help};
    for (QMenu *menu : menus)
        menuBar.addMenu(menu);
    return menus;
}

} // namespace folvia::ui
