// SPDX-License-Identifier: MIT
#include "root_window.h"

#include <ui/controls/control_style.h>
#include <ui/controls/spinner.h>
#include <ui/frame/database_upgrade_screen.h>
#include <ui/frame/no_internet_screen.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/screen_factory.h>
#include <ui/frame/start_checks.h>
#include <ui/notifications/notification_overlay.h>
#include <ui/state/app_context.h>

#include <platform/async.h>

#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QMenuBar>

// The resources live in this static library; without an explicit
// initialisation the linker would drop them from the program.
static void initFrameResources()
{
    Q_INIT_RESOURCE(frame);
}

namespace folvia::ui {

namespace {

const QString kGateRoute = QStringLiteral("/");

// The gate's page while the upgrade check runs.
QWidget *makeCheckingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startupGateSpinner"));
    auto *layout = new QGridLayout(page);
    auto *spinner = new Spinner;
    spinner->setDiameter(36);
    spinner->setStrokeWidth(4);
    spinner->setColor(withOpacity(paletteColor(u"primary"), 0.8));
    layout->addWidget(spinner, 0, 0, Qt::AlignCenter);
    return page;
}

} // namespace

RootWindow::RootWindow(AppContext &context, ScreenFactory &factory, QWidget *parent)
    : QMainWindow(parent), m_context(context), m_factory(factory), m_sleeper(&platform::defaultSleeper()),
      m_pages(new PageStack)
{
    setWindowTitle(QStringLiteral("Folvia"));
    setWindowIcon(programIcon());
    setObjectName(QStringLiteral("rootWindow"));
    m_pages->setAutoFillBackground(true);
    setCentralWidget(m_pages);
    menuBar();
    // One overlay above every page for the whole run: notifications stay
    // visible when the first page is replaced.
    NotificationOverlay::install(this, m_context.notifications);
}

QIcon RootWindow::programIcon()
{
    // The icon's drawing (icons/folvia.svg, which is installed for the
    // desktop) rendered at the sizes window systems ask for. Read as PNG by
    // Qt's own reader and never guessed: an SVG icon loads the SVG plugins
    // and their library, and a reader left to guess a format loads every
    // image plugin, at every start.
    initFrameResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(QStringLiteral(":/folvia/icons/folvia-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

RootWindow::~RootWindow()
{
    // Pages go first, while the services they reach are certainly alive.
    ++m_generation;
    delete takeCentralWidget();
}

RootWindow *RootWindow::of(QWidget *w)
{
    return w ? qobject_cast<RootWindow *>(w->window()) : nullptr;
}

void RootWindow::start(StartFacts facts)
{
    const quint64 generation = ++m_generation;
    m_facts = facts;
    m_chosen.reset();
    if (!needsUpgradeCheck(facts)) {
        showScreen(chooseFirstScreen(facts, false), true);
        return;
    }
    m_pages->replaceAll(makeCheckingPage(), kGateRoute);
    QPointer<RootWindow> self(this);
    auto running = runGate(self, generation, facts, &m_context.startChecks);
    platform::spawn(std::move(running), this, QStringLiteral("Error in the start-up gate: "));
}

void RootWindow::restart(StartFacts facts)
{
    menuBar()->clear();
    start(facts);
}

void RootWindow::showNoInternetScreen()
{
    ++m_generation;
    menuBar()->clear();
    showScreen(FirstScreen::NoInternet, true);
}

void RootWindow::showZoteroConnectStep()
{
    ++m_generation;
    menuBar()->clear();
    showScreen(FirstScreen::ZoteroConnect, true);
}

QCoro::Task<> RootWindow::runGate(QPointer<RootWindow> self, quint64 generation, StartFacts facts, StartChecks *checks)
{
    bool upgradeNeeded = false;
    try {
        upgradeNeeded = co_await checks->needsDatabaseUpgrade();
    } catch (...) {
        // The check never fails towards the gate: a failure counts as no.
        upgradeNeeded = false;
    }
    if (!self || self->m_generation != generation)
        co_return;
    self->showScreen(chooseFirstScreen(facts, upgradeNeeded), false);
}

void RootWindow::showScreen(FirstScreen screen, bool replaceAll)
{
    m_chosen = screen;
    // Said before the page is made: what waits for the choice (the library
    // load, on its workers and the network) runs while the page is built.
    const quint64 generation = m_generation;
    emit screenChosen(screen);
    if (m_generation != generation)
        return;
    QWidget *page = createScreen(screen);
    if (replaceAll)
        m_pages->replaceAll(page, routeName(screen));
    else
        m_pages->replaceTop(page, routeName(screen));
}

QWidget *RootWindow::createScreen(FirstScreen screen)
{
    QPointer<RootWindow> self(this);
    switch (screen) {
    case FirstScreen::NoInternet:
        return new NoInternetScreen(m_context.startChecks, [self](StartFacts facts) {
            if (self)
                self->restart(facts);
        });
    case FirstScreen::DatabaseUpgrade: {
        // The page is known only once made; the navigation checks that it is
        // still the one shown.
        auto shown = std::make_shared<QPointer<QWidget>>();
        const quint64 generation = m_generation;
        auto onUpgraded = [self, shown, generation] {
            if (!self || !*shown || self->m_generation != generation || self->m_pages->top() != *shown)
                return;
            // All facts true: the gate checks again and goes on to the main window.
            self->restart(StartFacts{true, true, true, true});
        };
        auto *page = new DatabaseUpgradeScreen(m_context.paths, m_context.notifications, *m_sleeper, onUpgraded);
        *shown = page;
        return page;
    }
    case FirstScreen::MainWindow:
        return createMainWindowPage();
    case FirstScreen::EmbeddingsSetup:
    case FirstScreen::ZoteroConnect:
    case FirstScreen::WorkspaceSetup:
    case FirstScreen::ChooseModels:
        return createWizardStep(screen);
    }
    return new QWidget;
}

QWidget *RootWindow::createMainWindowPage()
{
    return m_factory.createMainWindow(m_context, *menuBar());
}

QWidget *RootWindow::createWizardStep(FirstScreen screen)
{
    StepPage *page = nullptr;
    std::optional<FirstScreen> next;
    switch (screen) {
    case FirstScreen::WorkspaceSetup:
        page = m_factory.createWorkspaceSetupStep(m_context);
        next = FirstScreen::ZoteroConnect;
        break;
    case FirstScreen::ZoteroConnect:
        page = m_factory.createZoteroConnectStep(m_context);
        next = FirstScreen::EmbeddingsSetup;
        break;
    case FirstScreen::ChooseModels:
        page = m_factory.createChooseModelsStep(m_context);
        break;
    default:
        page = m_factory.createEmbeddingsSetupStep(m_context);
        break;
    }
    followStep(page, next);
    return page;
}

void RootWindow::followStep(StepPage *page, std::optional<FirstScreen> next)
{
    QPointer<RootWindow> self(this);
    QPointer<StepPage> guard(page);
    const quint64 generation = m_generation;
    connect(page, &StepPage::opened, this, [self, guard, generation](StepPage *later, const QString &route) {
        if (!self || !guard || self->m_generation != generation || self->m_pages->top() != guard) {
            later->deleteLater();
            return;
        }
        // Pushed steps end the wizard when they complete.
        self->followStep(later, std::nullopt);
        self->m_pages->push(later, route);
    });
    connect(page, &StepPage::completed, this, [self, guard, next, generation] {
        // Only the page still shown moves the wizard on.
        if (!self || !guard || self->m_generation != generation || self->m_pages->top() != guard)
            return;
        if (next) {
            self->m_pages->replaceTop(self->createWizardStep(*next), routeName(*next));
        } else {
            // The last step ends the wizard in the main window.
            self->m_chosen = FirstScreen::MainWindow;
            self->m_pages->replaceAll(self->createMainWindowPage(), routeName(FirstScreen::MainWindow));
        }
    });
}

} // namespace folvia::ui
