// SPDX-License-Identifier: MIT
#include "library_test_env.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace folvia;
using namespace folvia::zotero;
using folvia::test::FakeGate;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::RecordedRequest;
using folvia::test::library::LibraryEnv;
using Json = nlohmann::ordered_json;
namespace prefs = storage::prefs;

namespace {

const QString kPersonal = QString::fromLatin1(FakeZoteroServer::kPersonal);
// The same id appears in the /groups/777/ paths, in the group_id column and in the keys of the
// group's preferences, so the SQL texts below that spell out 777 must change with it.
const QString kGroup = QStringLiteral("777");

using folvia::test::waitUntil;

// Awaits a task that must be left running while the test does something else, and puts its outcome
// where the test can poll it. The three pointers are written when the task ends, so their targets
// must live until then. Exactly one of result and error is filled, and done is set last in both
// cases, so a test that waits for done can read either one.
template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done)
{
    try {
        // With T itself an optional, emplace fills the outer one even when the task returns
        // nullopt. An empty outer value therefore means that the task has not returned, and an
        // empty inner one that it returned without making a run.
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Matches one page of a library's item listing by its start offset; an empty library name stands
// for the personal one. The path is compared whole, so a request for a single item or its full
// text below the same path does not match. For example, pageAt("777", 900) matches
// /groups/777/items/ with start=900, the tenth page at 100 items a page.
FakeZoteroServer::Matcher pageAt(const QString &library, int start)
{
    const QString path = library.isEmpty() ? QStringLiteral("/users/4754/items/")
                                           : QStringLiteral("/groups/") + library + QStringLiteral("/items/");
    // Path and start are captured by value because the server calls the matcher long after this
    // function has returned.
    return [path, start](const RecordedRequest &request) {
        return request.path == path && request.query(QStringLiteral("start")) == QString::number(start);
    };
}

// Gives each test a fake server, a database and the library state in env, and counts the state's
// change signals. A test seeds the server with fill(), runs indexFullLibrary(), and then compares
// the stored rows, the preferences and the server's request log with what it seeded. Full texts
// are fetched apart from the run, so tests that read the pdf_content table first wait for
// fullTexts().whenIdle().
class FullIndexingTest : public ::testing::Test {
protected:
    FullIndexingTest()
    {
        QObject::connect(&env.state, &ZoteroLibraryState::changed, [this] { ++notifications; });
    }

    // A parent with a child note, a PDF with text and an annotation on the
    // PDF, one trashed parent, and plain parents up to `total` listed items.
    struct Library {
        QString parent, note, pdf, annotation, trashed;
    };
    // Adds the four linked items whatever the total, so fill(library, 0, false) and fill(library,
    // 3, false) both leave four listed items. The trashed parent comes on top and is not part of
    // the total: fill(kGroup, 30) lists 30 items, 27 of them parents.
    Library fill(const QString &library, int total, bool withTrashed = true)
    {
        Library made;
        FakeZoteroServer::ParentSeed spec;
        spec.title = QStringLiteral("Erdős on graphs");
        spec.collections = {QStringLiteral("COLL0001")};
        made.parent = env.server.addParent(library, spec);
        made.note = env.server.addNote(library, made.parent, QStringLiteral("<p>note</p>"));
        made.pdf = env.server.addPdf(library, made.parent, QStringLiteral("paper.pdf"), QStringLiteral("The text"));
        FakeZoteroServer::AnnotationSeed annotation;
        annotation.text = QStringLiteral("marked");
        made.annotation = env.server.addAnnotation(library, made.pdf, annotation);
        if (withTrashed) {
            made.trashed = env.server.addParent(library, QStringLiteral("In the trash"));
            env.server.trash(library, made.trashed);
        }
        // Counting starts at what the server already holds, so the linked items are included in
        // the total and the first plain title is "Paper 4" in a fresh library.
        for (int i = env.server.itemCount(library); i < total; ++i)
            env.server.addParent(library, QStringLiteral("Paper %1").arg(i));
        return made;
    }

    // Picks the page requests out of the server's log, in the order they were logged. Requests to
    // the same path without a start offset are left out, which lets callers dereference that query
    // value unchecked.
    std::vector<RecordedRequest> pageRequests(const QString &library) const
    {
        const QString path = library.isEmpty() ? QStringLiteral("/users/4754/items/")
                                               : QStringLiteral("/groups/") + library + QStringLiteral("/items/");
        std::vector<RecordedRequest> pages;
        for (const auto &request : env.server.http().requests()) {
            if (request.path == path && request.query(QStringLiteral("start")))
                pages.push_back(request);
        }
        return pages;
    }

    int rowCount(const char *sql) { return static_cast<int>(env.rows(sql).size()); }
    // Sets only the flag for the personal library and stores no rows, so a group test can still
    // expect no items outside its group.
    void markSynced() { test::run(env.preferences.setBool(prefs::kTextFullySynced.key(), true)); }

    LibraryEnv env;
    int notifications = 0;
};

// One batch asks for ten pages of 100, so 250 items cost ten requests (start 0 to 900) although
// the first three pages hold them all.
TEST_F(FullIndexingTest, AFullRunMirrorsThePersonalLibraryAndMarksItIndexed)
{
    const Library made = fill(kPersonal, 250);
    const QString version = QString::number(env.server.libraryVersion(kPersonal));
    // Selected before the run, when no rows are shown yet.
    test::run(env.state.selectCollection(QStringLiteral("COLL0001")));
    EXPECT_TRUE(env.state.items()->isEmpty());
    // Drops the signals caused by the selection, so the count at the end covers the run alone.
    notifications = 0;

    EXPECT_EQ(test::run(env.state.indexFullLibrary(false)), 250);
    // The run returns without waiting for the PDF text, and the pdf_content check below needs it
    // stored.
    test::run(env.state.fullTexts().whenIdle());

    auto pages = pageRequests(kPersonal);
    // Pages are fetched up to four at a time and may be logged in any order, so they are sorted
    // before being checked by position.
    std::sort(pages.begin(), pages.end(), [](const RecordedRequest &a, const RecordedRequest &b) {
        return a.query(QStringLiteral("start"))->toInt() < b.query(QStringLiteral("start"))->toInt();
    });
    ASSERT_EQ(pages.size(), 10u);
    EXPECT_EQ(pages[0].rawQuery, QByteArray("format=json&start=0&limit=100&include=data&includeTrashed=0"));
    EXPECT_EQ(pages[9].query(QStringLiteral("start")), QStringLiteral("900"));
    EXPECT_LE(env.server.http().maxConcurrent(), 4);

    EXPECT_EQ(rowCount("SELECT * FROM items WHERE group_id = ''"), 250);
    EXPECT_TRUE(env.rows("SELECT * FROM items WHERE item_key = 'X'").empty());
    // Reads the rows of every library and kind, since the trashed key must not turn up under any
    // of them.
    const auto trashed = env.rows("SELECT * FROM items");
    for (const auto &row : trashed)
        EXPECT_NE(row.text(QStringLiteral("item_key")), made.trashed);
    const auto note = env.rows("SELECT note_key, parent_item_key FROM notes_table");
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note[0].text(QStringLiteral("parent_item_key")), made.parent);
    const auto highlight = env.rows("SELECT annotation_key, parent_item_key FROM highlights_table");
    ASSERT_EQ(highlight.size(), 1u);
    // An annotation hangs on the PDF and not on the top-level item, unlike the note above.
    EXPECT_EQ(highlight[0].text(QStringLiteral("parent_item_key")), made.pdf);
    const auto pdf = env.rows("SELECT item_key, file_title, pdf_content FROM pdf_content");
    ASSERT_EQ(pdf.size(), 1u);
    EXPECT_EQ(pdf[0].text(QStringLiteral("pdf_content")), QStringLiteral("The text"));

    EXPECT_EQ(env.flag(prefs::kTextFullySynced.key()), true);
    EXPECT_EQ(env.preference(prefs::kLibraryVersion.key()), version);
    EXPECT_FALSE(env.state.isIndexingLibrary());
    // The progress counters go back to zero when the run ends; they do not keep the final 250.
    EXPECT_EQ(env.state.totalItems(), 0);
    EXPECT_EQ(env.state.processedItems(), 0);

    // The selection made while nothing was indexed now shows its rows.
    ASSERT_TRUE(waitUntil([&] { return !env.state.items()->isEmpty() && !env.state.isLoadingItems(); }));
    EXPECT_EQ(env.state.items()->at(0).itemKey, made.parent);
    // Start, the total, one per ten items stored, the clean-up, and the two
    // of the selection made again.
    EXPECT_EQ(notifications, 1 + 1 + 25 + 1 + 2);
}

// A batch of ten full pages says nothing about what follows, so another batch is needed. With 1000
// items the first batch is exactly full (10 x 100) and a second one, all empty, ends the run: 20
// requests. With no items the first batch is already short: 10 requests. An empty library still
// counts as indexed and gets its version.
TEST_F(FullIndexingTest, BatchesOfTenPagesRunUntilAPageIsShort)
{
    struct Case {
        int items;
        size_t pageRequests;
    };
    for (const Case &c : {Case{0, 10}, Case{1000, 20}}) {
        SCOPED_TRACE(c.items);
        // Each case has its own environment, so request log, rows and preferences start empty and
        // the fixture's env stays unused.
        LibraryEnv fresh;
        for (int i = 0; i < c.items; ++i)
            fresh.server.addParent(kPersonal, QStringLiteral("Paper %1").arg(i));
        EXPECT_EQ(test::run(fresh.state.indexFullLibrary(false)), c.items);
        int pages = 0;
        for (const auto &request : fresh.server.http().requests())
            pages += request.query(QStringLiteral("limit")) == QStringLiteral("100") ? 1 : 0;
        EXPECT_EQ(static_cast<size_t>(pages), c.pageRequests);
        EXPECT_EQ(fresh.flag(prefs::kTextFullySynced.key()), true);
        EXPECT_TRUE(fresh.preference(prefs::kLibraryVersion.key()));
    }
}

// Everything a group run leaves behind is kept under the group: the group_id of its rows, its
// synced flag and its library version. The personal version must stay absent, because a sync of
// the personal library would otherwise start from a number that belongs to another library.
TEST_F(FullIndexingTest, AGroupRunStoresTheGroupsRowsAndShowsTheGroupAgain)
{
    markSynced();
    env.server.addLibrary(kGroup);
    const Library made = fill(kGroup, 30);
    const QString version = QString::number(env.server.libraryVersion(kGroup));

    EXPECT_EQ(test::run(env.state.indexFullLibrary(true, kGroup)), 30);
    test::run(env.state.fullTexts().whenIdle());
    EXPECT_EQ(rowCount("SELECT * FROM items WHERE group_id = '777'"), 30);
    EXPECT_EQ(rowCount("SELECT * FROM items WHERE group_id != '777'"), 0);
    // The text has to be asked for under the group's path, and once only.
    EXPECT_EQ(env.requestsTo(QStringLiteral("/groups/777/items/") + made.pdf + QStringLiteral("/fulltext")), 1);
    EXPECT_EQ(rowCount("SELECT * FROM pdf_content"), 1);
    EXPECT_EQ(env.flag(prefs::kGroupsFullySynced.with(kGroup)), true);
    EXPECT_EQ(env.preference(prefs::kGroupLibraryVersion.with(kGroup)), version);
    EXPECT_FALSE(env.preference(prefs::kLibraryVersion.key()));
    EXPECT_EQ(env.state.fullySyncedGroupIds(), QStringList{kGroup});

    // Nothing was selected, so the group library itself is shown.
    ASSERT_TRUE(waitUntil([&] { return env.state.selectedKey() == kGroup && !env.state.isLoadingItems(); }));
    EXPECT_TRUE(env.state.selectedIsGroup());
    EXPECT_EQ(env.state.currentGroupId(), kGroup);
    EXPECT_EQ(env.state.items()->size(), 27); // the top-level items: not the note, PDF or annotation
}

// The rows are shown with the PDF status they had when they were read. A text stored later must
// therefore change the shown row too, and the test checks this without selecting the group again.
TEST_F(FullIndexingTest, AFullTextStoredAfterTheRowsAreShownReachesTheirPdfStatus)
{
    markSynced();
    env.server.addLibrary(kGroup);
    const Library made = fill(kGroup, 5, false);
    // The run ends and shows the group while the PDF's text is still on its way.
    auto gate = std::make_shared<FakeGate>();
    env.server.injectHold(
        FakeZoteroServer::pathIs(QStringLiteral("/groups/777/items/") + made.pdf + QStringLiteral("/fulltext")), gate);
    // Reads items() afresh on each call, because the state may have put another list in place, and
    // holds the pointer so that the list lives through the loop. While the parent is not shown it
    // returns a null string, which equals neither flag, so a wait goes on.
    const auto statusOfParent = [&]() -> QString {
        const std::shared_ptr<storage::ItemRowList> rows = env.state.items();
        for (const storage::ItemRow &row : rows->rows())
            if (row.itemKey == made.parent)
                return row.hasPdfContent;
        return QString();
    };

    // The run returns all five items although the text is still held, so it cannot be waiting for
    // the full-text queue.
    EXPECT_EQ(test::run(env.state.indexFullLibrary(true, kGroup)), 5);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    ASSERT_TRUE(waitUntil([&] {
        return env.state.selectedKey() == kGroup && !env.state.isLoadingItems() &&
               statusOfParent() == QLatin1String(storage::flag::kUnavailable);
    }));

    gate->open();
    test::run(env.state.fullTexts().whenIdle());
    EXPECT_EQ(rowCount("SELECT * FROM pdf_content"), 1);
    // There is no wait here: the shown row must already be updated by the time the queue reports
    // that it is idle.
    EXPECT_EQ(statusOfParent(), QLatin1String(storage::flag::kTrue));
}

// Rows must take the group passed to the run and not the library selected when they are written.
// The test holds a page, switches to a personal collection, and lets the run finish.
TEST_F(FullIndexingTest, ALibrarySwitchedDuringAGroupRunDoesNotChangeItsRows)
{
    markSynced();
    env.server.addLibrary(kGroup);
    fill(kGroup, 20);
    auto gate = std::make_shared<FakeGate>();
    // Offset 900 is in the first batch, which keeps the run open, and far beyond the 20 seeded
    // items, so the empty answer loses none of them.
    env.server.injectFault(pageAt(kGroup, 900), FakeResponse::json(200, Json::array()).heldBy(gate));

    std::optional<std::optional<qint64>> result;
    std::exception_ptr error;
    bool done = false;
    auto running = keepResult(env.state.indexFullLibrary(true, kGroup), &result, &error, &done);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    test::run(env.state.selectCollection(QStringLiteral("COLL0001")));
    EXPECT_EQ(env.state.currentGroupId(), std::nullopt);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_FALSE(error);
    EXPECT_EQ(*result, 20);
    EXPECT_EQ(rowCount("SELECT * FROM items WHERE group_id = '777'"), 20);
    EXPECT_EQ(rowCount("SELECT * FROM items WHERE group_id != '777'"), 0);

    // The personal collection in view is selected again, as a personal one.
    ASSERT_TRUE(waitUntil([&] { return env.hooks.aiCancels == 2 && !env.state.isLoadingItems(); }));
    EXPECT_EQ(env.state.selectedKey(), QStringLiteral("COLL0001"));
    EXPECT_FALSE(env.state.selectedIsGroup());
    EXPECT_TRUE(env.state.items()->isEmpty());
}

// Batches are stored one after the other. Offsets 0 to 900 succeed and give 1000 rows; offset 1300
// falls in the second batch (1000 to 1900), whose other pages are then not stored either. Without
// the flag and the version, the partly filled library does not pass for an indexed one.
TEST_F(FullIndexingTest, AServerErrorMidRunLeavesTheLibraryUnmarkedAndWithoutVersion)
{
    fill(kPersonal, 1500);
    // The -1 lifts the limit on how often the fault applies, so asking for the page again would
    // fail as well.
    env.server.injectFault(pageAt(kPersonal, 1300), FakeResponse::text(500, "boom"), -1);

    try {
        test::run(env.state.indexFullLibrary(false));
        // Makes the test fail if the run returns normally; otherwise the catch block and its check
        // would simply be skipped.
        FAIL() << "the run should fail";
    } catch (const platform::AppError &error) {
        EXPECT_EQ(error.printable(), QStringLiteral("Exception: Failed to fetch library items: 500"));
    }
    // The shown text puts its own prefix before the printed exception, which starts with the same
    // words, hence the repetition.
    EXPECT_TRUE(env.shown().contains(
        QStringLiteral("Failed to fetch library items: Exception: Failed to fetch library items: 500")));
    // The first batch stays; nothing of the failed batch was stored.
    EXPECT_EQ(rowCount("SELECT * FROM items"), 1000);
    EXPECT_FALSE(env.flag(prefs::kTextFullySynced.key()));
    EXPECT_FALSE(env.preference(prefs::kLibraryVersion.key()));
    EXPECT_FALSE(env.state.isIndexingLibrary());
    EXPECT_FALSE(env.state.isIndexing());
    EXPECT_EQ(env.state.processedItems(), 0);
}

// The second call waits for the first run and then returns nullopt, whether that run succeeds or
// fails. The failure reaches the first caller as an exception; the second caller only logs it.
TEST_F(FullIndexingTest, ASecondCallDuringARunWarnsWaitsAndMakesNoRun)
{
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails);
        LibraryEnv fresh;
        for (int i = 0; i < 5; ++i)
            fresh.server.addParent(kPersonal, QStringLiteral("Paper %1").arg(i));
        auto gate = std::make_shared<FakeGate>();
        // Holding the first page keeps the first run open until the second call has been made and
        // checked.
        fresh.server.injectFault(pageAt(kPersonal, 0), firstFails
                                                           ? FakeResponse::text(500, "boom").heldBy(gate)
                                                           : FakeResponse::json(200, Json::array()).heldBy(gate));

        std::optional<std::optional<qint64>> first;
        std::exception_ptr firstError;
        bool firstDone = false;
        auto running = keepResult(fresh.state.indexFullLibrary(false), &first, &firstError, &firstDone);
        ASSERT_TRUE(gate->waitUntilWaiting(1));

        platform::DebugLogCapture log;
        std::optional<std::optional<qint64>> second;
        std::exception_ptr secondError;
        bool secondDone = false;
        auto waiting = keepResult(fresh.state.indexFullLibrary(false), &second, &secondError, &secondDone);
        EXPECT_TRUE(test::waitUntil([&] {
            return fresh.shown().contains(QStringLiteral("Another indexing process is in progress. Please wait..."));
        }));
        // Gives the second call time to return too early, which the next check would then notice.
        test::settle();
        EXPECT_FALSE(secondDone);
        const auto warning = fresh.notifications.notifications().front();
        EXPECT_EQ(warning->type(), storage::NotificationType::warning);
        EXPECT_EQ(warning->duration(), std::chrono::milliseconds(3000));

        gate->open();
        ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
        EXPECT_EQ(static_cast<bool>(firstError), firstFails);
        EXPECT_FALSE(secondError);
        // The outer value shows that the call returned, the inner nullopt that it made no run of
        // its own.
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, std::nullopt);
        EXPECT_EQ(log.contains(QStringLiteral("Previous indexing process failed: ")), firstFails);
        int pages = 0;
        for (const auto &request : fresh.server.http().requests())
            pages += request.query(QStringLiteral("limit")) == QStringLiteral("100") ? 1 : 0;
        // Ten requests are one batch of one run, so the second call sent none for pages.
        EXPECT_EQ(pages, 10);
    }
}

// The gate stays closed until the end, so the run can end only through stop() and the closed
// connection, not through an answer.
TEST_F(FullIndexingTest, StoppingMidRunEndsItsTasksShowsNothingAndStartsNoMore)
{
    fill(kPersonal, 300);
    auto page = std::make_shared<FakeGate>();
    env.server.injectHold(pageAt(kPersonal, 200), page, -1);
    platform::spawn(env.state.indexFullLibrary(false), &env.state, QStringLiteral("Error indexing library: "));
    ASSERT_TRUE(page->waitUntilWaiting(1));

    // The state is stopped before the connection closes, so the requests broken off by the closing
    // belong to a run that is already stopped, and no error is shown for them.
    env.state.stop();
    env.http.close();
    // Yields true only if the tasks spawned for the state end within ten seconds.
    EXPECT_TRUE(test::run(platform::whenSpawnedTasksEnd(&env.state, std::chrono::seconds(10))));
    EXPECT_FALSE(env.state.isIndexing());
    EXPECT_TRUE(env.shown().isEmpty()) << env.shown().join(u'\n').toStdString();
    EXPECT_FALSE(env.flag(prefs::kTextFullySynced.key()));
    EXPECT_FALSE(env.preference(prefs::kLibraryVersion.key()));

    // Nothing new starts once stopped.
    const int before = env.server.http().requestCount();
    EXPECT_EQ(test::run(env.state.indexFullLibrary(false)), std::nullopt);
    test::run(env.state.syncModifiedItems());
    test::run(env.state.loadLibrary());
    // An equal request count shows that none of the three calls above reached the server.
    EXPECT_EQ(env.server.http().requestCount(), before);
    page->open();
}

// Three times as many PDFs as may be fetched at once, plus the one from fill(), make sure that
// some texts are in flight and others still queued when the state stops. Both kinds must go, and a
// caller waiting for one of them must get an answer.
TEST_F(FullIndexingTest, StoppingDropsTheQueuedFullTextsAndEndsTheFetchesInFlight)
{
    const Library made = fill(kPersonal, 0, false);
    for (int i = 0; i < 3 * FullTextQueue::kMaxInFlight; ++i) {
        const QString parent = env.server.addParent(kPersonal, QStringLiteral("Paper %1").arg(i));
        env.server.addPdf(kPersonal, parent, QStringLiteral("p%1.pdf").arg(i), QStringLiteral("Text %1").arg(i));
    }
    auto never = std::make_shared<FakeGate>();
    env.server.injectHold([](const RecordedRequest &request) { return request.path.contains(u"/fulltext"); }, never,
                          -1);
    platform::spawn(env.state.indexFullLibrary(false), &env.state, QStringLiteral("Error indexing library: "));
    ASSERT_TRUE(never->waitUntilWaiting(FullTextQueue::kMaxInFlight));
    EXPECT_GT(env.state.fullTexts().queued(), 0);
    // Asks for a text that the run has already requested, and is left pending across the stop. It
    // must then end with nullopt and not wait for ever.
    auto waiter = env.state.fetchFullText(made.pdf, QStringLiteral("paper.pdf"));

    env.state.stop();
    env.http.close();
    EXPECT_TRUE(test::run(platform::whenSpawnedTasksEnd(&env.state, std::chrono::seconds(10))));
    EXPECT_EQ(env.state.fullTexts().queued(), 0);
    EXPECT_EQ(env.state.fullTexts().inFlight(), 0);
    EXPECT_EQ(test::run(std::move(waiter)), std::nullopt);
    EXPECT_TRUE(env.shown().isEmpty());
    never->open();
}

TEST_F(FullIndexingTest, MissingCredentialsMakeNoRun)
{
    test::run(env.preferences.setString(prefs::kApi.key(), QString(QLatin1String(""))));
    // The state works with the credentials it has loaded, so the changed preference takes effect
    // only after this call.
    test::run(env.state.loadCredentials());
    EXPECT_EQ(test::run(env.state.indexFullLibrary(false)), std::nullopt);
    EXPECT_EQ(env.shown(), QStringList{QStringLiteral("Missing API credentials. Please check your settings.")});
    EXPECT_EQ(env.server.http().requestCount(), 0);
    // The call gives up before it reports a start, so listeners see no change at all.
    EXPECT_EQ(notifications, 0);
}

// The version stored at the end is the one from before the run. With a newer one, the next sync
// would ask for changes after the edit made here and never see it.
TEST_F(FullIndexingTest, ALibraryChangedDuringTheRunIsCheckedAndKeepsTheStartVersion)
{
    const Library made = fill(kPersonal, 40, false);
    const QString before = QString::number(env.server.libraryVersion(kPersonal));
    auto gate = std::make_shared<FakeGate>();
    // Holds the last page of the only batch, so the edit surely falls within the run; the 40 items
    // are on the first page.
    env.server.injectFault(pageAt(kPersonal, 900), FakeResponse::json(200, Json::array()).heldBy(gate));

    std::optional<std::optional<qint64>> result;
    std::exception_ptr error;
    bool done = false;
    auto running = keepResult(env.state.indexFullLibrary(false), &result, &error, &done);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    env.server.updateItem(kPersonal, made.parent, [](Json &data) { data["title"] = "Changed meanwhile"; });
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_FALSE(error) << platform::printable(error).toStdString();

    // Every listed item is stored, so nothing is fetched one by one; the
    // change made during the run is left to the next sync from the old version.
    EXPECT_EQ(env.requestsTo(QStringLiteral("/items")), 10 + 1 + 1 + 1);
    bool listed = false;
    for (const auto &request : env.server.http().requests())
        listed = listed || request.rawQuery == QByteArray("since=0&includeTrashed=1&format=versions");
    EXPECT_TRUE(listed);
    EXPECT_EQ(env.preference(prefs::kLibraryVersion.key()), before);
    EXPECT_EQ(env.flag(prefs::kTextFullySynced.key()), true);
}

} // namespace

// The key is 5004 characters long and must neither be stored nor fill the log. The item is skipped
// and the run goes on, leaving the four items that fill() makes even for a total of 3.
TEST_F(FullIndexingTest, AnInvalidItemKeyIsSkippedAndQuotedInTheLogAtMost200Characters)
{
    fill(kPersonal, 3, false);
    const QString hostile = QStringLiteral("K").repeated(5000) + QStringLiteral("-end");
    env.server.addRawItem(kPersonal, Json{{"key", hostile.toStdString()}, {"itemType", "book"}, {"title", "Bad"}});
    platform::DebugLogCapture log;

    test::run(env.state.indexFullLibrary(false));
    test::run(env.state.fullTexts().whenIdle());

    EXPECT_EQ(rowCount("SELECT * FROM items"), 4);
    EXPECT_EQ(rowCount("SELECT * FROM items WHERE length(item_key) > 32"), 0);
    const QString prefix = QStringLiteral("Skipping item with an invalid key: ");
    int skipped = 0;
    for (const QString &line : log.lines()) {
        // The marker ends the key, so any line containing it would have quoted the key to its end.
        EXPECT_FALSE(line.contains(QStringLiteral("-end")));
        if (!line.startsWith(prefix))
            continue;
        ++skipped;
        // A cut value is the allowed number of characters plus one for the ellipsis (U+2026) that
        // marks the cut.
        EXPECT_EQ(line.size(), prefix.size() + platform::kMaxLoggedValueLength + 1) << line.left(300).toStdString();
        EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    }
    // A lower bound, since the same key may be reported more than once in a run.
    EXPECT_GE(skipped, 1);
}
