// SPDX-License-Identifier: MIT
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace folvia::zotero {
class ZoteroLibraryState;
}

namespace folvia::ui {

class SidebarState;

// Waits for the library load and then, when there are personal collections
// and nothing is selected, selects the first personal collection.
QCoro::Task<> selectFirstLibraryEntry(zotero::ZoteroLibraryState &library);

// The main window's start: the online check and the theme load when the
// window's state is created, and after its first frame the sidebar and the
// first selection. Nothing of it waits for the other.
class MainWindowState : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Empty: counts as online.
        std::function<QCoro::Task<bool>()> checkInternetConnection;
        // Applies the stored theme mode while stillShown() holds.
        std::function<QCoro::Task<>(std::function<bool()> stillShown)> loadThemeMode;
        std::function<void()> showNoInternetScreen;
    };

    MainWindowState(zotero::ZoteroLibraryState &library, SidebarState &sidebar, Hooks hooks, QWidget *window);

    // Starts the online check (and, online, the theme load) without waiting.
    void setUp();
    // Opens a collapsed sidebar and starts the first selection.
    void afterFirstFrame();

    QCoro::Task<> startUp();
    // The first selection; when the load ends without collections it keeps
    // watching the library and selects once collections have arrived, so a
    // retried or late load still gets its first selection.
    QCoro::Task<> selectFirstEntry();

private:
    void watchForFirstCollections();
    void checkFirstCollections();

    zotero::ZoteroLibraryState *m_library;
    SidebarState *m_sidebar;
    Hooks m_hooks;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_watch;
};

} // namespace folvia::ui
