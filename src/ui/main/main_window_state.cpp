// SPDX-License-Identifier: MIT
#include <ui/main/main_window_state.h>

#include <ui/sidebar/sidebar_state.h>
#include <ui/theme/screen_state.h>

#include <zotero/zotero_library_state.h>

#include <platform/async.h>

namespace folvia::ui {

namespace {
// Runs the main window's start as two independent chains of coroutines. setUp checks the
// connection and then either shows the no-internet screen or loads the theme; afterFirstFrame
// opens the sidebar and selects the first collection once the library has loaded. If the library
// is still empty then, the connection in m_watch takes over. The object can be destroyed during a
// wait, so the member coroutines test a QPointer to it before they touch members again.
const QString kSelectError = QStringLiteral("Error selecting first collection: ");
} // namespace

QCoro::Task<> selectFirstLibraryEntry(zotero::ZoteroLibraryState &library)
{
    auto loading = library.loadLibrary();
    co_await std::move(loading);
    // A key may have been selected while the load ran; that choice is kept.
    if (library.collections().empty() || library.selectedKey())
        co_return;
    // Personal entries carry no group: a personal collection, no group id.
    QString key = library.collections().front().key;
    auto selecting = library.selectCollection(std::move(key), std::nullopt, false);
    co_await std::move(selecting);
}

MainWindowState::MainWindowState(zotero::ZoteroLibraryState &library, SidebarState &sidebar, Hooks hooks,
                                 QWidget *window)
    : QObject(window), m_library(&library), m_sidebar(&sidebar), m_hooks(std::move(hooks)), m_window(window)
{
}

void MainWindowState::setUp()
{
    platform::spawn(startUp(), this, QStringLiteral("Error checking internet connection: "));
}

QCoro::Task<> MainWindowState::startUp()
{
    QPointer<MainWindowState> self(this);
    bool online = true;
    if (m_hooks.checkInternetConnection) {
        auto checking = m_hooks.checkInternetConnection();
        online = co_await std::move(checking);
    }
    if (!self || !m_window)
        co_return;
    if (!online) {
        if (m_hooks.showNoInternetScreen)
            m_hooks.showNoInternetScreen();
        co_return;
    }
    if (m_hooks.loadThemeMode) {
        // Spawned rather than awaited, so a failure is reported under the theme's text and not
        // under that of the internet check.
        platform::spawn(m_hooks.loadThemeMode(ShownCheck(m_window).asFunction()), this,
                        QStringLiteral("Error initializing theme: "));
    }
}

void MainWindowState::afterFirstFrame()
{
    // The toggle flips the state, so without this test an expanded sidebar would close.
    if (!m_sidebar->sidebarExpanded())
        m_sidebar->toggleSidebar();
    platform::spawn(selectFirstEntry(), this, kSelectError);
}

QCoro::Task<> MainWindowState::selectFirstEntry()
{
    QPointer<MainWindowState> self(this);
    auto selecting = selectFirstLibraryEntry(*m_library);
    co_await std::move(selecting);
    if (!self)
        co_return;
    // The selection helper returns no result, so the library is asked again whether it ended up
    // empty.
    if (m_library->collections().empty() && !m_library->selectedKey())
        watchForFirstCollections();
}

void MainWindowState::watchForFirstCollections()
{
    if (m_watch)
        return;
    m_watch = connect(m_library, &zotero::ZoteroLibraryState::changed, this, &MainWindowState::checkFirstCollections);
}

void MainWindowState::checkFirstCollections()
{
    if (m_library->selectedKey()) {
        disconnect(m_watch);
        return;
    }
    if (m_library->collections().empty())
        return;
    // The watch ends before the selection starts, so a changed signal raised while selecting
    // cannot start a second one.
    disconnect(m_watch);
    QString key = m_library->collections().front().key;
    platform::spawn(m_library->selectCollection(std::move(key), std::nullopt, false), this, kSelectError);
}

} // namespace folvia::ui
