// SPDX-License-Identifier: MIT
#include "startup_test_support.h"

#include <fakes/fake_zotero_server.h>

#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/main/default_screen_factory.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>
#include <ui/table/table_toolbar.h>

#include <startup/app_services.h>

#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace folvia::test {
namespace {

// The program's own services and screens against the fake Zotero server: a
// signed-in start opens the main window, which selects the first personal
// collection; the start's sync brings the collection's items and the items
// page shows them.
TEST(ProgramStart, ShowsTheFirstCollectionsItemsInTheTable)
{
    // Locals are destroyed in reverse order, so the server declared first outlives the services
    // and the window even when a failed assertion leaves the test early.
    FakeZoteroServer server;
    // Items outside every collection, first: the server hands out keys in
    // order, and an all-digit key would name a group library.
    for (int i = 0; i < 7; ++i)
        server.addParent(FakeZoteroServer::kPersonal, QStringLiteral("Loose paper %1").arg(i));
    const QString reading = server.addCollection(FakeZoteroServer::kPersonal, QStringLiteral("Reading list"));
    // Stops the test at its precondition: a key without a letter would be taken for a group
    // library, and the later failures would point at the wrong place.
    ASSERT_TRUE(std::any_of(reading.begin(), reading.end(), [](QChar c) { return c.isLetter(); }))
        << reading.toStdString();
    server.addCollection(FakeZoteroServer::kPersonal, QStringLiteral("Thesis"));
    // Collects the titles in the order the papers are created, which is also the order the table
    // is expected to show.
    QStringList titles;
    for (int i = 0; i < 6; ++i) {
        FakeZoteroServer::ParentSeed paper;
        paper.title = QStringLiteral("Paper %1").arg(i);
        paper.date = QStringLiteral("20%1").arg(10 + i);
        paper.collections = {reading};
        server.addParent(FakeZoteroServer::kPersonal, paper);
        titles << paper.title;
    }

    StartupHome home;
    // The preferences have to be in place before start() runs, since they supply the account and
    // the finished wizard that let the program open its main window directly.
    home.seedPreferences({{"api", QString::fromLatin1(FakeZoteroServer::kApiKey), "string"},
                          {"userId", QString::fromLatin1(FakeZoteroServer::kUserId), "string"},
                          {"embedding-provider", "OpenAI", "string"},
                          {"embedding-model", "text-embedding-3-small", "string"},
                          {"embedding-api-key", "k", "string"},
                          {"wizard_finished", "true", "boolean"}});
    home.makeVectorsDatabase();
    home.resolver.setOnline(true);
    startup::AppServicesOptions options = home.options();
    // Sends the Zotero requests of the start's sync to the fake server, so the items come from the
    // seeds above.
    options.deployment.zoteroApiBase = server.settings().zoteroApiBase;

    RecordingSleeper sleeper;
    ui::DefaultScreenFactory factory;
    auto services = std::make_unique<startup::AppServices>(options);
    // start() has to finish before the window can start, because the facts it returns are passed
    // to window->start() below.
    const ui::StartFacts facts = run(services->start());
    auto window = std::make_unique<ui::RootWindow>(services->context(), factory);
    // The sleeper and the link to the services are set before window->start(), so they are in
    // place for everything the start sets off.
    window->setSleeper(sleeper);
    services->attachWindow(*window);
    window->resize(1280, 800);
    window->show();
    window->start(facts);

    // The page does not exist yet, so the wait looks it up again on each poll. The pointer stays
    // outside the lambda for the failure message and the checks that follow.
    ui::ItemsTable *page = nullptr;
    // Six rows are the papers of the selected collection alone; with the seven loose ones the
    // table would have thirteen. Asking for the table view as well keeps the wait going while the
    // page shows something else.
    ASSERT_TRUE(waitUntil(
        [&] {
            page = window->findChild<ui::ItemsTable *>();
            return page && page->shownView() == QLatin1String("table") && page->proxy().rowCount() == 6;
        },
        std::chrono::milliseconds(30000)))
        << (page ? page->shownView().toStdString() + " rows " + std::to_string(page->proxy().rowCount()) + " library " +
                       std::to_string(services->context().library.items() ? services->context().library.items()->size()
                                                                          : -1)
                 : "no items page");
    EXPECT_EQ(window->pages()->topRoute(), QStringLiteral("/home"));
    // The title tells which collection was selected: the first one, not "Thesis", which was added
    // after it.
    EXPECT_EQ(page->toolbar()->title(), "Reading list");
    QStringList shown;
    // Rows are read through the proxy model, so the comparison covers the order the view presents
    // and not just the source model's.
    for (int r = 0; r < page->proxy().rowCount(); ++r)
        shown << page->proxy().index(r, ui::ItemsTableModel::kTitleColumn).data().toString();
    EXPECT_EQ(shown, titles);
    EXPECT_TRUE(page->mainView()->isVisible());

    // Background work has to settle before anything is taken down. The window goes next because it
    // was built on the services' context, and the services end last.
    waitForQuietServices(*services);
    window.reset();
    test::endServices(services);
}

} // namespace
} // namespace folvia::test
