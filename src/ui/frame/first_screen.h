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
    // Logged in with embeddings configured, but "Get Started" was never
    // pressed: the wizard goes on with its models step. Only read when the
    // other two facts hold.
    bool wizardUnfinished = false;

    bool operator==(const StartFacts &) const = default;
};

enum class FirstScreen {
    NoInternet,
    DatabaseUpgrade,
    MainWindow,
    EmbeddingsSetup,
    ZoteroConnect,
    WorkspaceSetup,
    ChooseModels,
};

// The start-up gate's choice, first match wins: offline, then (with a
// preferences database) the upgrade, the main window (or the models step
// while the wizard is unfinished), the embeddings step or the Zotero step,
// and without one the workspace step. upgradeNeeded is
// only looked at when the facts call for the upgrade check.
FirstScreen chooseFirstScreen(const StartFacts &facts, bool upgradeNeeded);

// Whether the gate runs the upgrade check before it can choose.
bool needsUpgradeCheck(const StartFacts &facts);

// The route name of the page that shows the screen.
QString routeName(FirstScreen screen);

} // namespace folvia::ui
