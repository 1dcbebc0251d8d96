// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace folvia::platform {
struct DeploymentSettings;
}

namespace folvia::ui {

// What the menu entries do.
struct MainMenuHandlers {
    std::function<void(int tab)> openSettingsDialog;
    std::function<void()> quitApplication;
    std::function<void()> toggleSidebar;
    std::function<void()> openWriterWindow;
    std::function<void(const QUrl &)> openExternalLink;
};

// The addresses of the Help menu, from the deployment settings.
struct HelpAddresses {
    QString featureRequest;
    QString supportEmail;
    QString communityChat;
};

// A web address of the Help menu: http or https only; none otherwise.
std::optional<QUrl> helpWebLink(const QString &address);
// The mail link to a plain address: none when the address is empty or would
// carry mail headers or a body into the mail program.
std::optional<QUrl> supportMailLink(const QString &address);

// The "Folvia", "View" and "Help" menus of the main window, added to the
// menu bar. The menus belong to owner, so they leave the bar with it. The
// Settings and Quit shortcuts act while the focus is inside shortcutScope.
QList<QMenu *> installMainMenus(QMenuBar &menuBar, QWidget &owner, QWidget &shortcutScope, MainMenuHandlers handlers,
                                HelpAddresses addresses);

} // namespace folvia::ui
