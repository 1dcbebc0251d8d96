// SPDX-License-Identifier: MIT
#include "startup_test_support.h"

#include <ui/controls/themed_button.h>
#include <ui/frame/database_upgrade_screen.h>
#include <ui/frame/no_internet_screen.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/frame/screen_factory.h>

#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using namespace std::chrono_literals;
using ui::FirstScreen;
using ui::RootWindow;
using ui::StartFacts;
using ui::StepPage;

namespace {

using Rows = std::vector<std::array<QString, 3>>;
const QString kString = QStringLiteral("string");

// Stub screens that record what the gate asked for.
class RecordingFactory final : public ui::ScreenFactory {
public:
    // Names of the screens asked for, in order and with repeats. The tests compare the whole list,
    // so a step built twice or out of turn shows up.
    QStringList made;

    QWidget *createMainWindow(ui::AppContext &, QMenuBar &menuBar) override
    {
        made.append(QStringLiteral("main"));
        // One menu gives the tests something to count: one action while the main window is up,
        // none after a restart.
        menuBar.addMenu(QStringLiteral("Folvia"));
        return new QWidget;
    }
    StepPage *createWorkspaceSetupStep(ui::AppContext &) override { return step(QStringLiteral("workspace")); }
    StepPage *createZoteroConnectStep(ui::AppContext &) override { return step(QStringLiteral("zotero")); }
    StepPage *createEmbeddingsSetupStep(ui::AppContext &) override { return step(QStringLiteral("embeddings")); }
    StepPage *createChooseModelsStep(ui::AppContext &) override { return step(QStringLiteral("models")); }
    void openSettings(ui::AppContext &, QWidget *, int) override {}

private:
    StepPage *step(const QString &name)
    {
        made.append(name);
        auto *page = new StepPage;
        // The object name is what complete() checks, so that a test cannot finish a different step
        // from the one it means.
        page->setObjectName(name);
        return page;
    }
};

// Runs a RootWindow on real AppServices with stub screens. A test seeds home first, calls start(),
// then watches the page stack's top route. The window is given references to factory and sleeper,
// so both are declared ahead of it and outlive it.
struct GateFixture : ::testing::Test {
    test::StartupHome home;
    test::RecordingSleeper sleeper;
    RecordingFactory factory;
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<RootWindow> window;
    // Each route that came to the top since start(), including those passed through too quickly
    // for settleOn() to see.
    QStringList routes;

    void TearDown() override
    {
        // A test that stops before start() leaves both pointers null, so there is nothing to wait
        // for.
        if (services && window)
            test::waitForQuietServices(*services);
        // The window was built on the services' context, so it goes first. Resetting it here also
        // keeps routes alive for the topChanged handler: routes is declared last and would be
        // destroyed before the window otherwise.
        window.reset();
        test::endServices(services);
    }

    // The result of the wait is dropped on purpose. After a timeout the route actually on top is
    // returned, and the caller's EXPECT_EQ prints it.
    QString waitForRoute(const QString &route)
    {
        test::waitUntil([&] { return window->pages()->topRoute() == route; });
        return window->pages()->topRoute();
    }

    // Goes through the startup in order: services, facts, window, then the gate. Preferences and
    // databases must be seeded before the call, because the facts are read in it. The returned
    // facts are those of the first start; window->facts() gives the later ones.
    StartFacts start()
    {
        services = std::make_unique<startup::AppServices>(home.options());
        const StartFacts facts = test::run(services->start());
        window = std::make_unique<RootWindow>(services->context(), factory);
        // Set before the window starts, so that the pause after a database upgrade is recorded in
        // sleeper.waits.
        window->setSleeper(sleeper);
        services->attachWindow(*window);
        // Connected before window->start(), otherwise the first "/" would be missing from routes.
        QObject::connect(window->pages(), &ui::PageStack::topChanged,
                         [this](QWidget *, const QString &route) { routes.append(route); });
        // The window is sized and shown because the retry tests send mouse clicks to a button
        // inside it.
        window->resize(1000, 700);
        window->show();
        window->start(facts);
        return facts;
    }

    // Once the services are quiet nothing more follows the current screen.
    QString settle()
    {
        test::waitForQuietServices(*services);
        return window->pages()->topRoute();
    }

    // Waits for the route (the facts are read on database workers, which a
    // busy machine makes slow), then settles so that anything that would
    // follow it shows.
    QString settleOn(const QString &route)
    {
        // The returned route is ignored, since settle() reads it again once nothing more can
        // follow.
        waitForRoute(route);
        return settle();
    }

    // Plays the user finishing the step on top. A failed ASSERT leaves only this function, not the
    // test, which then fails at its next route check.
    void complete(const QString &name)
    {
        // The cast gives null when the top page is no StepPage, for example the no-internet
        // screen.
        auto *page = qobject_cast<StepPage *>(window->pages()->top());
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), name);
        emit page->completed();
    }
};

TEST_F(GateFixture, OfflineShowsTheNoInternetScreenWhateverTheOtherFacts)
{
    // The same seeds as in the test that reaches the embeddings step. Only the missing
    // setOnline(true) differs, so being offline is what decides the screen.
    home.seedPreferences({{"api", "key", kString}, {"userId", "1", kString}});
    home.makeVectorsDatabase();
    start();
    EXPECT_EQ(settleOn(QStringLiteral("/no-internet")), QStringLiteral("/no-internet"));
    EXPECT_NE(qobject_cast<ui::NoInternetScreen *>(window->pages()->top()), nullptr);
    // The no-internet screen does not come from the factory, and no step was built behind it.
    EXPECT_TRUE(factory.made.isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Folvia"));
}

TEST_F(GateFixture, WithoutPreferencesTheWizardStepsReplaceEachOther)
{
    home.resolver.setOnline(true);
    start();
    EXPECT_EQ(settleOn(QStringLiteral("/setup/workspace")), QStringLiteral("/setup/workspace"));
    complete(QStringLiteral("workspace"));
    EXPECT_EQ(settleOn(QStringLiteral("/setup/zotero")), QStringLiteral("/setup/zotero"));
    complete(QStringLiteral("zotero"));
    EXPECT_EQ(settleOn(QStringLiteral("/setup/embeddings")), QStringLiteral("/setup/embeddings"));
    // Still one page after two finished steps: each step took the place of the one before instead
    // of being stacked on it.
    EXPECT_EQ(window->pages()->count(), 1);
    complete(QStringLiteral("embeddings"));
    EXPECT_EQ(settleOn(QStringLiteral("/home")), QStringLiteral("/home"));
    EXPECT_EQ(factory.made, (QStringList{"workspace", "zotero", "embeddings", "main"}));
}

TEST_F(GateFixture, LoggedInWithoutEmbeddingsGoesStraightToTheEmbeddingsStep)
{
    home.seedPreferences({{"api", "key", kString}, {"userId", "1", kString}});
    home.makeVectorsDatabase();
    home.resolver.setOnline(true);
    start();
    EXPECT_EQ(settleOn(QStringLiteral("/setup/embeddings")), QStringLiteral("/setup/embeddings"));
    // The workspace and Zotero steps were not even built, let alone shown and skipped.
    EXPECT_EQ(factory.made, QStringList{"embeddings"});
}

TEST_F(GateFixture, AMissingVectorsDatabaseShowsTheUpgradeThenTheMainWindow)
{
    // Neither a login nor embeddings are stored, yet the test ends at "/home": the restart after
    // the upgrade uses its own facts instead of these rows.
    home.seedPreferences({{"userId", "1", kString}});
    home.resolver.setOnline(true);
    start();
    // A second after the upgrade the root starts over with every fact true.
    EXPECT_EQ(waitForRoute(QStringLiteral("/home")), QStringLiteral("/home"));
    // The second "/" is the restart after the upgrade. Comparing the full list also catches a
    // setup step that flashed by.
    EXPECT_EQ(routes, (QStringList{"/", "/database-upgrade", "/", "/home"}));
    EXPECT_EQ(sleeper.waits, std::vector<std::chrono::milliseconds>{1000ms});
    EXPECT_EQ(window->facts(), (StartFacts{true, true, true, true}));
    EXPECT_EQ(window->pages()->count(), 1);
    EXPECT_EQ(factory.made, QStringList{"main"});
}

TEST_F(GateFixture, RetryOnlineRecomputesTheFactsTheWayTheStartDoes)
{
    // Signed in without an OpenAI key and without embeddings: after the
    // retry the user is logged in and goes on to the embeddings step.
    home.seedPreferences({{"api", "key", kString}, {"userId", "1", kString}});
    home.makeVectorsDatabase();
    start();
    ASSERT_EQ(settleOn(QStringLiteral("/no-internet")), QStringLiteral("/no-internet"));
    auto *screen = qobject_cast<ui::NoInternetScreen *>(window->pages()->top());
    ASSERT_NE(screen, nullptr);

    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    // Waits for the first attempt to end, so that the next check sees its outcome and the second
    // click starts a new attempt.
    EXPECT_TRUE(test::waitUntil([&] { return !screen->isRetrying(); }));
    EXPECT_EQ(settleOn(QStringLiteral("/no-internet")), QStringLiteral("/no-internet"));
    // The same object is still on top, so a failed retry keeps the screen rather than building
    // another.
    EXPECT_EQ(window->pages()->top(), screen);

    home.resolver.setOnline(true);
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    EXPECT_EQ(settleOn(QStringLiteral("/setup/embeddings")), QStringLiteral("/setup/embeddings"));
    // The one false value is the embeddings fact; the third, online, has turned true since the
    // first start.
    EXPECT_EQ(window->facts(), (StartFacts{true, false, true, true}));
    EXPECT_EQ(window->pages()->count(), 1);
}

TEST_F(GateFixture, RetryOnlineWithAllCredentialsAndEmbeddingsOpensTheMainWindow)
{
    home.seedPreferences({{"api", "key", kString},
                          {"userId", "1", kString},
                          {"embedding-provider", "OpenAI", kString},
                          {"embedding-model", "text-embedding-3-small", kString},
                          {"embedding-api-key", "k", kString},
                          {"wizard_finished", "true", "boolean"}});
    home.makeVectorsDatabase();
    start();
    ASSERT_EQ(settleOn(QStringLiteral("/no-internet")), QStringLiteral("/no-internet"));
    home.resolver.setOnline(true);
    QTest::mouseClick(qobject_cast<ui::NoInternetScreen *>(window->pages()->top())->retryButton(), Qt::LeftButton);
    EXPECT_EQ(settleOn(QStringLiteral("/home")), QStringLiteral("/home"));
    EXPECT_EQ(window->menuBar()->actions().size(), 1);
}

TEST_F(GateFixture, ARestartEmptiesTheMenuBarAndThePageStack)
{
    home.seedPreferences({{"api", "key", kString},
                          {"userId", "1", kString},
                          {"embedding-provider", "OpenAI", kString},
                          {"embedding-model", "m", kString},
                          {"embedding-api-key", "k", kString},
                          {"wizard_finished", "true", "boolean"}});
    home.makeVectorsDatabase();
    home.resolver.setOnline(true);
    start();
    ASSERT_EQ(settleOn(QStringLiteral("/home")), QStringLiteral("/home"));
    ASSERT_EQ(window->menuBar()->actions().size(), 1);
    // These facts are passed in directly and contradict home, which still holds a full set of
    // preferences. Landing on the workspace step shows that restart() follows its argument.
    window->restart(StartFacts{false, false, true, false});
    EXPECT_EQ(settleOn(QStringLiteral("/setup/workspace")), QStringLiteral("/setup/workspace"));
    // The earlier check for one action makes this meaningful: the main window's menu was there and
    // has been removed.
    EXPECT_TRUE(window->menuBar()->actions().isEmpty());
    EXPECT_EQ(window->pages()->count(), 1);
}

} // namespace
