// SPDX-License-Identifier: MIT
#pragma once

#include <ui/frame/first_screen.h>

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace folvia::platform {
class Sleeper;
}

namespace folvia::ui {

struct AppContext;
class PageStack;
class StepPage;
class ScreenFactory;
class StartChecks;

// The one top-level window: title "Folvia", its menu bar (filled by the main
// window), the page stack, and the start-up gate that decides from the start
// facts which screen comes first. Overlays (notifications, dialogs) live in
// the window's overlay host above the pages, for the whole run.
class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    RootWindow(AppContext &context, ScreenFactory &factory, QWidget *parent = nullptr);
    ~RootWindow() override;

    // Runs the gate with these facts: offline → the no-internet screen; with
    // a preferences database → a spinner while the upgrade check runs, then
    // the upgrade screen, the main window or a wizard step; without one →
    // the workspace step, whose completion leads on to the Zotero step and
    // then the embeddings step.
    void start(StartFacts facts);
    // Starts the interface over: every page leaves, the menu bar is emptied,
    // and the gate runs again with the new facts. A gate still waiting for
    // its check from the earlier start changes nothing.
    void restart(StartFacts facts);

    PageStack *pages() const { return m_pages; }
    const StartFacts &facts() const { return m_facts; }
    // The screen the gate chose last; none while its check runs.
    std::optional<FirstScreen> chosenScreen() const { return m_chosen; }

    // Replaces every page by the no-internet screen (the main window's
    // online check after its first frame).
    void showNoInternetScreen();
    // Replaces every page by the Zotero connect step, from which the wizard
    // goes on as after the gate: embeddings, then the later steps (the
    // credentials were cleared).
    void showZoteroConnectStep();

    // The wait of the upgrade screen before it restarts the interface.
    void setSleeper(platform::Sleeper &sleeper) { m_sleeper = &sleeper; }

    // The root window that holds w, if any.
    static RootWindow *of(QWidget *w);
    // The program's icon (also installed for the desktop's launcher).
    static QIcon programIcon();

signals:
    // The gate has chosen the first screen of a start; said before that
    // screen is made.
    void screenChosen(folvia::ui::FirstScreen screen);

private:
    static QCoro::Task<> runGate(QPointer<RootWindow> self, quint64 generation, StartFacts facts, StartChecks *checks);
    void showScreen(FirstScreen screen, bool replaceAll);
    QWidget *createScreen(FirstScreen screen);
    QWidget *createWizardStep(FirstScreen screen);
    // Moves the wizard on from page while it is the page shown.
    void followStep(StepPage *page, std::optional<FirstScreen> next);
    QWidget *createMainWindowPage();

    AppContext &m_context;
    ScreenFactory &m_factory;
    platform::Sleeper *m_sleeper;
    PageStack *m_pages;
    StartFacts m_facts;
    std::optional<FirstScreen> m_chosen;
    quint64 m_generation = 0;
};

} // namespace folvia::ui
