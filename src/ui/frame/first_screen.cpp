// SPDX-License-Identifier: MIT
#include "first_screen.h"

namespace folvia::ui {

// Turns the start facts into one screen and that screen into a route, without keeping state. A
// caller asks needsUpgradeCheck() first and passes the check's result, or false when none is
// needed, to chooseFirstScreen().
bool needsUpgradeCheck(const StartFacts &facts)
{
    return facts.isOnline && facts.preferencesDbExists;
}

FirstScreen chooseFirstScreen(const StartFacts &facts, bool upgradeNeeded)
{
    if (!facts.isOnline)
        return FirstScreen::NoInternet;
    if (!facts.preferencesDbExists)
        return FirstScreen::WorkspaceSetup;
    if (upgradeNeeded)
        return FirstScreen::DatabaseUpgrade;
    // Both facts are needed here: a login without embeddings goes on to EmbeddingsSetup, while
    // embeddings without a login end at ZoteroConnect, whatever wizardUnfinished says.
    if (facts.isLoggedIn && facts.isEmbeddingConfigured)
        return facts.wizardUnfinished ? FirstScreen::ChooseModels : FirstScreen::MainWindow;
    if (facts.isLoggedIn)
        return FirstScreen::EmbeddingsSetup;
    return FirstScreen::ZoteroConnect;
}

QString routeName(FirstScreen screen)
{
    switch (screen) {
    case FirstScreen::NoInternet:
        return QStringLiteral("/no-internet");
    case FirstScreen::DatabaseUpgrade:
        return QStringLiteral("/database-upgrade");
    case FirstScreen::MainWindow:
        return QStringLiteral("/home");
    case FirstScreen::EmbeddingsSetup:
        return QStringLiteral("/setup/embeddings");
    case FirstScreen::ZoteroConnect:
        return QStringLiteral("/setup/zotero");
    case FirstScreen::WorkspaceSetup:
        return QStringLiteral("/setup/workspace");
    case FirstScreen::ChooseModels:
        return QStringLiteral("/setup/models");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

} // namespace folvia::ui
