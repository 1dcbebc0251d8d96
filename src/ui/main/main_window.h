// SPDX-License-Identifier: MIT
#pragma once

#include <ui/main/main_window_routes.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

class QMenu;
class QMenuBar;
class QShortcut;
class QStackedLayout;

namespace folvia::platform {
struct DeploymentSettings;
}

namespace folvia::storage {
class PreferencesStore;
}

namespace folvia::zotero {
class UrlOpener;
class ZoteroLibraryState;
} // namespace folvia::zotero

namespace folvia::ui {

struct AppContext;
class LibrarySidebar;
class LoadingView;
class MainWindowState;
class SidebarResizeStrip;
class SidebarState;
class ThemeState;
class WriterWindowToggle;

// The services and root states the main window works with: the program
// takes them all from its AppContext (fromContext); tests give their own.
struct MainWindowServices {
    zotero::ZoteroLibraryState &library;
    storage::PreferencesStore &preferences;
    const platform::DeploymentSettings &deployment;
    SidebarState &sidebar;
    WriterWindowToggle &writerToggle;
    // Opens the Help menu's web and mail addresses.
    zotero::UrlOpener &urlOpener;
    // What the items page and its authoring screens work with.
    AuthoringServices authoring;
    ThemeState *theme = nullptr;
    // Empty: counts as online.
    std::function<QCoro::Task<bool>()> checkInternetConnection = {};
    // Applies the stored theme mode while stillShown() holds.
    std::function<QCoro::Task<>(std::function<bool()> stillShown)> loadThemeMode = {};
    // The library loads the selected collection's columns into the
    // authoring services' column store and reports a failed load itself.
    bool libraryReportsColumnLoadFailures = false;

    static MainWindowServices fromContext(AppContext &context);
};

// The work screen once the user is set up: the menus, the library sidebar
// in an area that collapses, opens on hover and can be resized, and the
// items page beside it. Until the library has loaded it shows the loading
// view; the menus and the settings shortcut work in both, so a failed load
// still leaves the settings and Quit within reach.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Fills the top-level window's menu bar; the menus leave it with this window.
    MainWindow(MainWindowServices services, QMenuBar &menuBar, MainWindowRoutes routes, QWidget *parent = nullptr);
    ~MainWindow() override;

    SidebarState &sidebarState() const { return *m_sidebar; }
    bool isShowingFrame() const;
    LoadingView *loadingView() const { return m_loading; }
    QWidget *frame() const { return m_frame; }
    QWidget *sidebarArea() const { return m_sidebarArea; }
    LibrarySidebar *librarySidebar() const;
    QWidget *resizeStrip() const;
    QWidget *itemsPage() const { return m_itemsPage; }
    QWidget *writerWindow() const { return m_writerWindow; }
    const QList<QMenu *> &menus() const { return m_menus; }
    MainWindowState &windowState() const { return *m_state; }

    // Applies every pending change now instead of on the next turn of the
    // event loop (tests, benchmarks).
    void refreshNow();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(QMenuBar &menuBar);
    void scheduleRefresh(bool libraryChanged);
    void refresh();
    void updateSidebarArea();
    void updateWriterLayer();
    void placeOverlays();
    void selectFromSidebar(const QString &key, bool isGroup, std::optional<QString> groupId);
    void retryLibraryLoad();
    void openSettings(int tab);
    bool showsFrameNow() const;

    MainWindowServices m_services;
    MainWindowRoutes m_routes;
    zotero::ZoteroLibraryState *m_library;
    SidebarState *m_sidebar;
    WriterWindowToggle *m_writerToggle;
    MainWindowState *m_state = nullptr;

    QStackedLayout *m_stack = nullptr;
    LoadingView *m_loading = nullptr;
    QWidget *m_frame = nullptr;
    QWidget *m_sidebarArea = nullptr;
    QPointer<LibrarySidebar> m_librarySidebar;
    // The collection and group counts the current sidebar was made for.
    std::optional<std::pair<std::size_t, std::size_t>> m_sidebarCounts;
    SidebarResizeStrip *m_strip = nullptr;
    QWidget *m_itemsArea = nullptr;
    QWidget *m_itemsPage = nullptr;
    QWidget *m_updateNotice = nullptr;
    QPointer<QWidget> m_writerWindow;
    QWidget *m_indexingOverlay = nullptr;
    QShortcut *m_toggleShortcut = nullptr;
    QList<QMenu *> m_menus;

    QTimer m_refreshTimer;
    bool m_libraryDirty = true;
    bool m_firstFrameSeen = false;
};

} // namespace folvia::ui
