// SPDX-License-Identifier: MIT
#pragma once

#include <ui/authoring/authoring_services.h>

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::ui {

class SidebarState;

// The tabs of the settings dialog that the main window opens directly.
inline constexpr int kSettingsGeneralTab = 0;
inline constexpr int kSettingsAboutTab = 5;

// What the items page is built from: the page always has its authoring
// screens, over the library and the column store of these services.
struct ItemsPageRequest {
    AuthoringServices authoring;
    SidebarState &sidebar;
    storage::PreferencesStore &preferences;
    // The web library's base address, for export links.
    QString webLibraryBase;
    // The library loads the selected collection's columns into the same
    // store and reports a failed load itself.
    bool libraryReportsColumnLoadFailures = false;
    QWidget *parent = nullptr;
    // Opens the settings dialog at a tab (the AI-column panel leads to the
    // prompt library). Empty: nothing opens.
    std::function<void(int tab)> openSettingsDialog;
};

// What lies outside the main window's frame. Every member may be left
// empty: the window then falls back to the behaviour noted beside it.
struct MainWindowRoutes {
    // Opens the settings dialog at a tab; doing nothing while one is open is
    // the dialog's own rule. Empty: nothing opens.
    std::function<void(int tab)> openSettingsDialog;
    // Builds the page right of the sidebar, once per window. Empty: the items
    // table.
    std::function<QWidget *(const ItemsPageRequest &)> createItemsPage;
    // Builds the update notice shown over the items page's lower left corner.
    std::function<QWidget *(QWidget *parent)> createUpdateNotice;
    // Builds the writer window layer; onClose hides it again.
    std::function<QWidget *(QWidget *parent, std::function<void()> onClose)> createWriterWindow;
    // Builds the indexing progress overlay, which places itself.
    std::function<QWidget *(QWidget *parent)> createIndexingOverlay;
    // Replaces the main window by the no-internet screen (offline at start).
    std::function<void()> showNoInternetScreen;
    // Ends the program with exit code 0. Empty: the event loop exits with 0,
    // so that everything is torn down in order.
    std::function<void()> quitApplication;
};

} // namespace folvia::ui
