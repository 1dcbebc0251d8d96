// SPDX-License-Identifier: MIT
#include <ui/main/main_window.h>

#include <ui/frame/start_checks.h>
#include <ui/main/authoring_items_page.h>
#include <ui/main/items_page_factory.h>
#include <ui/main/loading_view.h>
#include <ui/main/main_window_menus.h>
#include <ui/main/main_window_state.h>
#include <ui/main/sidebar_resize_strip.h>
#include <ui/overlay/overlay_host.h>
#include <ui/sidebar/library_sidebar.h>
#include <ui/sidebar/sidebar_state.h>
#include <ui/state/app_context.h>
#include <ui/state/writer_window_toggle.h>
#include <ui/table/items_table.h>
#include <ui/theme/palette.h>
#include <ui/theme/theme_state.h>

#include <zotero/url_opener.h>
#include <zotero/zotero_library_state.h>

#include <platform/async.h>
#include <platform/deployment_settings.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>

#include <cmath>
#include <vector>

namespace folvia::ui {

namespace {

// Moves the controls Tab reaches inside `first` before those inside `then`,
// each group keeping its own order.
void putFirstInTabOrder(QWidget *first, QWidget *then)
{
    std::vector<QWidget *> order;
    std::vector<QWidget *> later;
    QWidget *start = first->window();
    // The focus chain is a ring, so the walk ends when it is back at the window.
    for (QWidget *w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        // Only widgets that take the Tab focus themselves are kept; one with a focus proxy would
        // hand it on to another widget.
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        if (first->isAncestorOf(w))
            order.push_back(w);
        else if (then->isAncestorOf(w))
            later.push_back(w);
    }
    order.insert(order.end(), later.begin(), later.end());
    // Links each neighbouring pair: a, b in `first` and c in `then` give a to b and b to c. With
    // fewer than two widgets nothing changes.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The area right of the sidebar: the items page filling it and the update
// notice over its lower left corner.
class ItemsArea : public QWidget {
public:
    static constexpr int kNoticeLeft = 16;
    static constexpr int kNoticeBottom = 32;

    explicit ItemsArea(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("itemsArea"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The layout makes the page a child of this area and lets it fill the room. A null page leaves
    // the area empty.
    void setPage(QWidget *page)
    {
        if (page)
            static_cast<QVBoxLayout *>(layout())->addWidget(page);
    }

    // The notice stays out of the layout and is placed by hand, so that it lies over the page
    // instead of taking room from it.
    void setNotice(QWidget *notice)
    {
        m_notice = notice;
        if (m_notice) {
            m_notice->setParent(this);
            // The notice changes size when its check answers, which may be
            // long after this area was laid out.
            m_notice->installEventFilter(this);
            m_notice->show();
            placeNotice();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeNotice();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_notice) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Resize:
            case QEvent::LayoutRequest:
                placeNotice();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The part of the area on screen: a window reaching past the screen's
    // edge keeps the notice where it can be seen.
    QRect visiblePart()
    {
        OverlayHost *host = OverlayHost::find(this);
        if (!host)
            return rect();
        // Connects on the first placement under a host; without this check every later placement
        // would add one more connection.
        if (host != m_watchedHost) {
            // The visible part changes also when only the window moves.
            m_watchedHost = host;
            connect(host, &OverlayHost::geometryChanged, this, [this] { placeNotice(); });
        }
        const QRect onScreen = host->visibleRect();
        // The host's visible rectangle is brought into this widget's coordinates by way of the
        // window, an ancestor of both. If the lowest 100 rows of an 800 by 600 area are off
        // screen, the part is 800 by 500 and the notice sits 100 pixels higher.
        const QRect mine(mapFrom(window(), host->mapTo(window(), onScreen.topLeft())), onScreen.size());
        const QRect part = rect() & mine;
        // With no overlap at all the whole area serves, as an empty rectangle gives no corner to
        // place by.
        return part.isEmpty() ? rect() : part;
    }

    void placeNotice()
    {
        if (!m_notice)
            return;
        const QSize size = m_notice->sizeHint().expandedTo(m_notice->minimumSize());
        const QRect area = visiblePart();
        // QRect::bottom() is the last row inside, so 1 is added to reach the edge. In an area 600
        // high a notice 50 high gets y = 599 + 1 - 32 - 50 = 518, which leaves 32 rows free below
        // it.
        const QRect box(area.left() + kNoticeLeft, area.bottom() + 1 - kNoticeBottom - size.height(), size.width(),
                        size.height());
        // A new size sends the notice a Resize event, which leads back here through the event
        // filter; the comparison ends that round.
        if (m_notice->geometry() != box)
            m_notice->setGeometry(box);
        m_notice->raise();
    }

    QPointer<QWidget> m_notice;
    QPointer<OverlayHost> m_watchedHost;
};

} // namespace

// The result holds references and raw pointers into the context, and its lambdas capture pointers
// to the context's members, so the context must outlive the services and the window that uses
// them.
MainWindowServices MainWindowServices::fromContext(AppContext &context)
{
    MainWindowServices services{context.library,      context.preferences, context.deployment,        context.sidebar,
                                context.writerToggle, context.urlOpener,   authoringServices(context)};
    services.theme = &context.theme;
    // The context's library loads the selection's columns into the same
    // store through its AI engine.
    services.libraryReportsColumnLoadFailures = true;
    StartChecks *checks = &context.startChecks;
    services.checkInternetConnection = [checks] { return checks->checkInternetConnection(); };
    storage::PreferencesStore *preferences = &context.preferences;
    ThemeState *theme = &context.theme;
    services.loadThemeMode = [preferences, theme](std::function<bool()> stillShown) {
        return ui::loadThemeMode(*preferences, *theme, std::move(stillShown));
    };
    return services;
}

// The pointers are taken from m_services, not from the moved parameter, so m_services must stay
// declared before them. build() runs before the library, sidebar and toggle signals are connected,
// so their slots find the widgets in place, and the closing refresh() picks the first screen
// without waiting for the timer.
MainWindow::MainWindow(MainWindowServices services, QMenuBar &menuBar, MainWindowRoutes routes, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_routes(std::move(routes)), m_library(&m_services.library),
      m_sidebar(&m_services.sidebar), m_writerToggle(&m_services.writerToggle)
{
    setObjectName(QStringLiteral("mainWindow"));
    // paintEvent fills every pixel: the page stack's background under it
    // is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Must be set before build(), which copies it into the menu handlers.
    if (!m_routes.quitApplication)
        m_routes.quitApplication = [] { QCoreApplication::exit(0); };

    m_refreshTimer.setSingleShot(true);
    // An interval of 0 fires on a later turn of the event loop, so several changes made in one
    // turn end in a single refresh().
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainWindow::refresh);

    build(menuBar);

    // Only a library change marks the sidebar's data as out of date; a change of the sidebar's
    // state needs its width and state applied, not its lists.
    connect(m_library, &zotero::ZoteroLibraryState::changed, this, [this] { scheduleRefresh(true); });
    connect(m_sidebar, &SidebarState::changed, this, [this] { scheduleRefresh(false); });
    // Not held back by the timer: the writer window is made or deleted while the signal is being
    // handled.
    connect(m_writerToggle, &WriterWindowToggle::changed, this, &MainWindow::updateWriterLayer);
    if (m_services.theme) {
        connect(m_services.theme, &ThemeState::changed, this, [this] {
            scheduleRefresh(false);
            // Theme colours are read at paint time, as in paintEvent, so the child widgets need a
            // repaint to pick up the new ones.
            for (QWidget *w : findChildren<QWidget *>())
                w->update();
            update();
        });
    }

    MainWindowState::Hooks hooks;
    hooks.checkInternetConnection = m_services.checkInternetConnection;
    hooks.loadThemeMode = m_services.loadThemeMode;
    hooks.showNoInternetScreen = m_routes.showNoInternetScreen;
    m_state = new MainWindowState(*m_library, *m_sidebar, std::move(hooks), this);
    m_state->setUp();

    refresh();
}

MainWindow::~MainWindow() = default;

// Runs once, from the constructor. It makes the parts that stay for the window's life; the library
// sidebar is left to updateSidebarArea() and the writer window to updateWriterLayer(), which make
// and delete them as needed.
void MainWindow::build(QMenuBar &menuBar)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_loading = new LoadingView([this] { retryLibraryLoad(); }, this);
    m_loading->setFocusPolicy(Qt::StrongFocus);
    m_stack->addWidget(m_loading);

    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("mainFrame"));
    // Holds the focus while no control in it has it, so that the frame's
    // shortcuts work; Tab passes it by, as it shows nothing to act on.
    m_frame->setFocusPolicy(Qt::ClickFocus);
    auto *row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebarArea = new QWidget(m_frame);
    m_sidebarArea->setObjectName(QStringLiteral("sidebarArea"));
    auto *areaLayout = new QVBoxLayout(m_sidebarArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_sidebarArea);
    auto *items = new ItemsArea(m_frame);
    m_itemsArea = items;
    row->addWidget(items, 1);
    // A child of the frame but not in the row layout: it lies across the border between the two
    // columns, where updateSidebarArea() puts it. A drag only sets a target for the sidebar's
    // width and does not move the strip itself.
    m_strip = new SidebarResizeStrip(m_frame);
    connect(m_strip, &SidebarResizeStrip::dragged, this, [this](double dx) {
        m_sidebar->animateSidebarTo(SidebarState::dragTarget(m_sidebar->sidebarWidth(), dx));
    });
    m_stack->addWidget(m_frame);

    const ItemsPageRequest pageRequest{m_services.authoring,
                                       *m_sidebar,
                                       m_services.preferences,
                                       m_services.deployment.zoteroWebBase,
                                       m_services.libraryReportsColumnLoadFailures,
                                       items,
                                       [this](int tab) { openSettings(tab); }};
    // A factory given in the routes takes the place of the built-in page and gets the same
    // request. The request is a local of build(), so a factory must copy what it keeps.
    if (m_routes.createItemsPage)
        m_itemsPage = m_routes.createItemsPage(pageRequest);
    else
        m_itemsPage = createItemsTable(pageRequest);
    items->setPage(m_itemsPage);
    if (m_routes.createUpdateNotice)
        items->setNotice(m_routes.createUpdateNotice(items));

    m_toggleShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backslash), m_frame);
    // Works only while the frame or a widget inside it has the focus, which is why refresh() and
    // showEvent() give the frame the focus; with the loading view shown the shortcut is idle.
    m_toggleShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    m_toggleShortcut->setAutoRepeat(true);
    connect(m_toggleShortcut, &QShortcut::activated, this, [this] { m_sidebar->toggleSidebar(); });

    MainMenuHandlers handlers;
    handlers.openSettingsDialog = [this](int tab) { openSettings(tab); };
    handlers.quitApplication = m_routes.quitApplication;
    handlers.toggleSidebar = [this] { m_sidebar->toggleSidebar(); };
    // Only sets the toggle; updateWriterLayer() is what makes the window.
    handlers.openWriterWindow = [this] { m_writerToggle->set(true); };
    zotero::UrlOpener *opener = &m_services.urlOpener;
    handlers.openExternalLink = [opener](const QUrl &url) { opener->open(url); };
    const HelpAddresses addresses{m_services.deployment.featureRequestAddress,
                                  m_services.deployment.supportEmailAddress,
                                  m_services.deployment.communityChatAddress};
    m_menus = installMainMenus(menuBar, *this, *this, std::move(handlers), addresses);

    // The overlay is a child of the window and not a page of the stack, so switching between
    // loading view and frame does not hide it. The route may return null.
    if (m_routes.createIndexingOverlay) {
        m_indexingOverlay = m_routes.createIndexingOverlay(this);
        if (m_indexingOverlay)
            m_indexingOverlay->show();
    }
}

LibrarySidebar *MainWindow::librarySidebar() const
{
    return m_librarySidebar;
}

QWidget *MainWindow::resizeStrip() const
{
    return m_strip;
}

bool MainWindow::showsFrameNow() const
{
    // The frame once anything is known or the load has finished: a library
    // without personal collections must still reach its groups and settings.
    return !m_library->collections().empty() || !m_library->groups().empty() || m_library->isInitialized();
}

// Tells which page the stack has now. This can differ from showsFrameNow() until a pending refresh
// has run.
bool MainWindow::isShowingFrame() const
{
    return m_stack->currentWidget() == m_frame;
}

// The flag only gathers: a sidebar change after a library change does not clear it. A timer
// already running is left alone, as its refresh will cover this change too.
void MainWindow::scheduleRefresh(bool libraryChanged)
{
    m_libraryDirty = m_libraryDirty || libraryChanged;
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// Stopping the timer first keeps the pending refresh from running a second time.
void MainWindow::refreshNow()
{
    m_refreshTimer.stop();
    refresh();
}

void MainWindow::refresh()
{
    if (!showsFrameNow()) {
        // The focus moves only when the page changes; doing this on every refresh would take it
        // from the control in use. Before the window is on screen, showEvent() does it instead.
        if (m_stack->currentWidget() != m_loading) {
            m_stack->setCurrentWidget(m_loading);
            if (m_loading->isVisible())
                m_loading->setFocus();
        }
        // Every refresh without a frame counts as a rebuild, even one caused by the sidebar or the
        // theme, so the retry button waits until changes have paused for the quiet period.
        m_loading->restartQuietPeriod();
        // The loading view shows no library data, and a new sidebar asks for its data anyway.
        m_libraryDirty = false;
        return;
    }
    if (m_stack->currentWidget() != m_frame) {
        m_stack->setCurrentWidget(m_frame);
        if (m_frame->isVisible())
            m_frame->setFocus();
    }
    updateSidebarArea();
    updateWriterLayer();
}

void MainWindow::updateSidebarArea()
{
    const double width = m_sidebar->sidebarWidth();
    // A sidebar that is not shown is deleted, not just hidden. Its counts go with it, and the next
    // opening builds a new one.
    if (!SidebarState::isShownAt(width)) {
        if (m_librarySidebar)
            delete m_librarySidebar.data();
        m_sidebarCounts.reset();
        m_sidebarArea->hide();
        m_strip->hide();
        return;
    }
    // The layout works in whole pixels: a drawn width of 239.6 becomes 240.
    const int drawn = static_cast<int>(std::lround(SidebarState::drawnWidth(width)));
    m_sidebarArea->setFixedWidth(drawn);
    m_sidebarArea->show();

    const std::pair counts(m_library->collections().size(), m_library->groups().size());
    // Going from 3 collections and 1 group to 4 and 1 builds a new sidebar. A change that keeps
    // both counts, such as another selection or one collection added and one removed, reaches the
    // existing sidebar through setLibrary() below.
    if (!m_librarySidebar || counts != m_sidebarCounts) {
        // Deleting null does nothing, so this also serves the first build. Signals reach this
        // point through the refresh timer, so a change started by a click in the sidebar does not
        // delete it inside its own handler.
        delete m_librarySidebar.data();
        LibrarySidebarActions actions;
        actions.onToggleExpanded = [library = m_library](const QString &key) { library->toggleExpanded(key); };
        actions.onSelect = [this](const QString &key, bool isGroup, std::optional<QString> groupId) {
            selectFromSidebar(key, isGroup, std::move(groupId));
        };
        actions.showSettingsDialog = [this] { openSettings(kSettingsGeneralTab); };
        m_librarySidebar = new LibrarySidebar(*m_sidebar, m_services.preferences, std::move(actions), m_sidebarArea);
        m_sidebarArea->layout()->addWidget(m_librarySidebar);
        // A new sidebar joins the end of the Tab order; it is the left
        // column, read before the items page.
        putFirstInTabOrder(m_sidebarArea, m_itemsArea);
        m_sidebarCounts = counts;
        // The new sidebar has not been given the library yet, so it needs the data even when no
        // library change is pending.
        m_libraryDirty = true;
    }
    if (m_libraryDirty) {
        m_libraryDirty = false;
        m_librarySidebar->setLibrary(m_library->collections(), m_library->groups(), m_library->expandedKeys(),
                                     m_library->selectedKey().value_or(QString()));
    }
    // Runs on every refresh, since changes of the sidebar's state do not set the dirty flag.
    m_librarySidebar->applySidebarState();

    // The area can be shown while the sidebar is not expanded; there is then no strip to drag.
    m_strip->setVisible(m_sidebar->sidebarExpanded());
    // Centred on the border: with a drawn width of 240 and, say, a kWidth of 8 it starts at 236
    // and reaches 4 pixels to each side. It overlaps both columns, so it must be raised to receive
    // the mouse there.
    m_strip->setGeometry(drawn - SidebarResizeStrip::kWidth / 2, 0, SidebarResizeStrip::kWidth, m_frame->height());
    m_strip->raise();
}

// Brings the writer window in line with the toggle: made when the toggle is on and there is none,
// deleted when it is off. A call with nothing to change does nothing, so both the toggle's signal
// and every refresh may end here.
void MainWindow::updateWriterLayer()
{
    const bool shown = m_writerToggle->value();
    if (shown && !m_writerWindow && m_routes.createWriterWindow) {
        WriterWindowToggle *toggle = m_writerToggle;
        // The callback only clears the toggle, and the deletion is left to this method. If the
        // route returns null, the next call with the toggle still on tries again.
        m_writerWindow = m_routes.createWriterWindow(this, [toggle] { toggle->set(false); });
        if (m_writerWindow) {
            m_writerWindow->show();
            placeOverlays();
        }
    } else if (!shown && m_writerWindow) {
        delete m_writerWindow.data();
    }
}

void MainWindow::placeOverlays()
{
    // The widget raised last lies on top, so the indexing overlay covers the writer window and
    // both cover the page stack.
    if (m_writerWindow)
        m_writerWindow->raise();
    if (m_indexingOverlay)
        m_indexingOverlay->raise();
}

void MainWindow::selectFromSidebar(const QString &key, bool isGroup, std::optional<QString> groupId)
{
    // After the click has been handled by the sidebar; a window closed in the
    // meantime starts nothing.
    QPointer<MainWindow> self(this);
    // Key and group id are captured by value, because the sidebar that passed them may have been
    // rebuilt by the time this runs. A hidden window drops the selection just as a destroyed one
    // does.
    QTimer::singleShot(0, this, [self, key, isGroup, groupId] {
        if (!self || !self->isVisible())
            return;
        platform::spawn(self->m_library->selectCollection(key, groupId, isGroup), self->m_library,
                        QStringLiteral("Error selecting collection: "));
    });
}

void MainWindow::retryLibraryLoad()
{
    m_library->clearInitialization();
    platform::spawn(m_library->loadLibrary(), m_library, QStringLiteral("Error loading library: "));
}

void MainWindow::openSettings(int tab)
{
    // Without this route the settings entries of the menu and the sidebar do nothing.
    if (m_routes.openSettingsDialog)
        m_routes.openSettingsDialog(tab);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // refresh() does not move the focus while its page is not visible, so the page chosen before
    // the window appeared gets it here.
    if (isShowingFrame())
        m_frame->setFocus();
    else
        m_loading->setFocus();
    // Later shows, such as after hiding the window, do not repeat this. The zero timer lets the
    // show event finish first, and with m_state as receiver the call is dropped if that object is
    // gone.
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        QTimer::singleShot(0, m_state, &MainWindowState::afterFirstFrame);
    }
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole rectangle must be filled: with WA_OpaquePaintEvent set, Qt does not clear the
    // background first, and a part left out could keep old pixels.
    painter.fillRect(rect(), themeColor(u"background"));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The strip is still null if a resize arrives before build() has made it. Only the height
    // follows the window; x depends on the sidebar's width and is kept. A hidden strip is skipped,
    // since updateSidebarArea() sets its full geometry when it shows it.
    if (m_strip && !m_strip->isHidden())
        m_strip->setGeometry(m_strip->x(), 0, SidebarResizeStrip::kWidth, height());
    placeOverlays();
}

} // namespace folvia::ui
