// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::ui {

// What the start learnt about the machine and the workspace; it decides the
// first screen.
struct StartFacts {
    bool isLoggedIn = false;
    bool isEmbeddingConfigured = false;
    bool isOnline = false;
    bool preferencesDbExists = false;

    bool operator==(const StartFacts &) const = default;
};

enum class FirstScreen {
    NoInternet,
    DatabaseUpgrade,
    MainWindow,
    EmbeddingsSetup,
    ZoteroConnect,
    WorkspaceSetup,
};

// The start-up gate's choice, first match wins: offline, then (with a
// preferences database) the upgrade, the main window, the embeddings step
// or the Zotero step, and without one the workspace step. upgradeNeeded is
// only looked at when the facts call for the upgrade check.
FirstScreen chooseFirstScreen(const StartFacts &facts, bool upgradeNeeded);

// Whether the gate runs the upgrade check before it can choose.
bool needsUpgradeCheck(const StartFacts &facts);

// The route name of the page that shows the screen.
QString routeName(FirstScreen screen);

} // namespace folvia::ui
