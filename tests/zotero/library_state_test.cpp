// SPDX-License-Identifier: MIT
#include "library_test_env.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace folvia;
using namespace folvia::zotero;
using folvia::test::FakeGate;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::library::LibraryEnv;
using Json = nlohmann::ordered_json;
namespace prefs = storage::prefs;

namespace {

const QString kPersonal = QString::fromLatin1(FakeZoteroServer::kPersonal);
// Prefix of the personal library's request paths. The fault filters and validations() both build
// on it, so they have to agree with what the client asks for.
const QString kUserPath = QStringLiteral("/users/4754");

using folvia::test::waitUntil;

// Lets a test start a task, carry on, and see later whether it has finished. The task is taken by
// value, so it lives in this coroutine's frame for as long as it is awaited. If it throws,
// co_await rethrows here and the flag stays false. The flag is written through a plain pointer and
// must outlive the coroutine.
QCoro::Task<> markWhenDone(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

// Builds the smallest book record the tests need. The collections argument is the JSON array as
// text, such as ["C1"], or [] for an item that lies in no collection. The key doubles as the
// title.
storage::ItemRecord itemIn(const QString &key, const QString &collections, const QString &groupId)
{
    storage::ItemRecord item;
    item.itemKey = key;
    item.collections = collections;
    // A null group id becomes an empty, non-null string, so callers can pass QString() for an item
    // of the personal library. The parent key below is likewise empty rather than null.
    item.groupId = groupId.isNull() ? QString(QLatin1String("")) : groupId;
    item.title = key;
    item.itemType = QStringLiteral("book");
    item.parentItemKey = QString(QLatin1String(""));
    return item;
}

// Keeps the order of the rows, so a comparison with a list of keys checks their order as well as
// their number.
QStringList keysOf(const storage::ItemRowList &rows)
{
    QStringList keys;
    for (const auto &row : rows.rows())
        keys.append(row.itemKey);
    return keys;
}

// Google Test builds a new fixture for each test, so the server, database, preferences and hooks
// in env start afresh and the counter starts at zero. The tests drive env.state and then look at
// its getters, at the server's request log or at what reached the hooks.
class LibraryStateTest : public ::testing::Test {
protected:
    LibraryStateTest()
    {
        // Counts every changed signal from the start. Tests that check an exact number set the
        // counter back to zero just before the step they measure.
        QObject::connect(&env.state, &ZoteroLibraryState::changed, [this] { ++notifications; });
    }

    // Counts how often a load checked the credentials. That check asks for the collections path
    // with no query, whereas the listing of collections carries format=json, so the empty query is
    // what tells the two apart.
    int validations() const
    {
        int n = 0;
        for (const auto &request : env.server.http().requests())
            n += request.path == kUserPath + QStringLiteral("/collections") && request.rawQuery.isEmpty() ? 1 : 0;
        return n;
    }

    // Marks the personal library as indexed in full. Without this mark a load starts a full
    // indexing run, and a selection shows no rows even when the database holds matching items.
    void markSynced() { test::run(env.preferences.setBool(prefs::kTextFullySynced.key(), true)); }

    LibraryEnv env;
    int notifications = 0;
};

// Follows a first load from an empty index: lists first, then the indexing run, then a second load
// that has nothing left to do.
TEST_F(LibraryStateTest, LoadingTheLibraryFetchesItOnceAndStartsTheFirstRun)
{
    const QString parentCollection = env.server.addCollection(kPersonal, QStringLiteral("Reading"));
    env.server.addCollection(kPersonal, QStringLiteral("Sub"), parentCollection);
    FakeZoteroServer::GroupSeed group;
    group.id = QStringLiteral("777");
    group.name = QStringLiteral("Lab");
    env.server.addGroup(group);
    env.server.addCollection(QStringLiteral("777"), QStringLiteral("Shared"));
    env.server.addParent(kPersonal, QStringLiteral("A paper"));

    test::run(env.state.loadLibrary());
    EXPECT_TRUE(env.state.isInitialized());
    EXPECT_FALSE(env.state.isInitializing());
    EXPECT_FALSE(env.state.isSyncing());
    // Both collections come in one flat list, where nesting shows only in the level: Sub sits at
    // index 1 with level 1, after its parent.
    ASSERT_EQ(env.state.collections().size(), 2u);
    EXPECT_EQ(env.state.collections()[1].level, 1);
    ASSERT_EQ(env.state.groups().size(), 1u);
    EXPECT_EQ(env.state.groups()[0].collections.size(), 1u);
    EXPECT_TRUE(env.state.expandedKeys().contains(QStringLiteral("root")));

    // The personal library was never indexed, so the load started a full run.
    ASSERT_TRUE(waitUntil([&] { return env.flag(prefs::kTextFullySynced.key()) == true; }));
    EXPECT_EQ(env.rows("SELECT * FROM items").size(), 1u);

    // The count is taken once the mark has been seen, so the requests of the background run lie
    // before it and cannot be mistaken for requests of the second load.
    const int requests = env.server.http().requestCount();
    test::run(env.state.loadLibrary());
    EXPECT_EQ(env.server.http().requestCount(), requests);
    EXPECT_EQ(validations(), 1);
}

// Two overlapping calls must share one load. The proof is in the request log: one credential check
// for two calls.
TEST_F(LibraryStateTest, ACallDuringALoadWaitsForThatLoad)
{
    env.server.addCollection(kPersonal, QStringLiteral("Reading"));
    markSynced();
    auto gate = std::make_shared<FakeGate>();
    // The filter looks at the path alone, so the held answer goes to the first request for it, the
    // credential check. Its empty array is not taken as the list: the load still ends with the one
    // collection that was added.
    env.server.injectFault(FakeZoteroServer::pathIs(kUserPath + QStringLiteral("/collections")),
                           FakeResponse::json(200, Json::array()).heldBy(gate));

    bool firstDone = false;
    bool secondDone = false;
    auto first = markWhenDone(env.state.loadLibrary(), &firstDone);
    auto second = markWhenDone(env.state.loadLibrary(), &secondDone);
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    // Gives the second call a chance to return too early. Without this pause, the check that it is
    // still waiting would prove little.
    test::settle();
    EXPECT_FALSE(secondDone);
    EXPECT_TRUE(env.state.isInitializing());

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(env.state.collections().size(), 1u);
    EXPECT_EQ(validations(), 1);
}

TEST_F(LibraryStateTest, ARetryDuringASlowLoadSupersedesIt)
{
    env.server.addCollection(kPersonal, QStringLiteral("Reading"));
    markSynced();
    // The first load hangs on its collections request and then fails.
    auto gate = std::make_shared<FakeGate>();
    // The fault is used up by the first load's request, which leaves the retry to reach the
    // server's normal answer.
    env.server.injectFault(FakeZoteroServer::pathIs(kUserPath + QStringLiteral("/collections")),
                           FakeResponse::dropped().heldBy(gate));

    bool firstDone = false;
    auto first = markWhenDone(env.state.loadLibrary(), &firstDone);
    ASSERT_TRUE(gate->waitUntilWaiting(1));

    // The main window's retry starts a fresh load, which succeeds.
    env.state.clearInitialization();
    // This call only returns because the initialization was cleared before it. Otherwise it would
    // join the held load, as in the test above, and wait for a gate that is opened further down.
    test::run(env.state.loadLibrary());
    ASSERT_EQ(env.state.collections().size(), 1u);
    EXPECT_TRUE(env.state.isInitialized());

    // The stale load's failure arrives last and changes nothing.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    // Lets anything the stale load still has queued run before the state is checked, so a late
    // overwrite would be caught.
    test::settle();
    EXPECT_EQ(env.state.collections().size(), 1u);
    EXPECT_TRUE(env.state.isInitialized());
    EXPECT_FALSE(env.state.isInitializing());
}

// Covers two ways of lacking valid credentials. A refused key leaves the lists alone, while
// storing empty credentials clears them at once and then starts a load that reports what is
// missing.
TEST_F(LibraryStateTest, CredentialProblemsAreShownAndLeaveTheListsAsTheyWere)
{
    CollectionEntry kept;
    kept.key = QStringLiteral("KEPT0001");
    kept.name = QStringLiteral("Kept");

    // A key the service refuses.
    test::run(env.preferences.setString(prefs::kApi.key(), QStringLiteral("WrongKey")));
    // Seeded by hand, so that a load which emptied the list on failure would be noticed.
    env.state.setCollections({kept});
    test::run(env.state.loadLibrary());
    EXPECT_EQ(env.shown(), QStringList{QStringLiteral("Invalid API credentials")});
    EXPECT_EQ(env.state.collections().size(), 1u);
    EXPECT_FALSE(env.state.isInitialized());

    // Cleared credentials are stored, the lists emptied, and the load says why.
    const auto oldItems = env.state.items();
    test::run(env.state.setCredentials(QString(QLatin1String("")), QString(QLatin1String(""))));
    // Compares the list objects, not their contents: clearing the credentials puts a new list in
    // place of the old one.
    EXPECT_NE(env.state.items(), oldItems);
    EXPECT_TRUE(env.state.collections().empty());
    // setCredentials can return while the load it started is still going, so the message and the
    // final state are checked only after that load has ended.
    ASSERT_TRUE(waitUntil([&] { return !env.state.isInitializing(); }));
    EXPECT_EQ(env.preference(prefs::kApi.key()), QString(QLatin1String("")));
    EXPECT_EQ(env.preference(prefs::kUserId.key()), QString(QLatin1String("")));
    // Looks for the message among others, since the one about the refused key was shown earlier in
    // the same test.
    EXPECT_TRUE(env.shown().contains(QStringLiteral("Missing credentials")));
    EXPECT_FALSE(env.state.isInitialized());
}

// Here the credentials pass and the listing fails, and that does empty the lists, unlike a refused
// key. The load also ends as not initialized, so a later call can try again.
TEST_F(LibraryStateTest, AFailingCollectionsFetchEmptiesBothLists)
{
    CollectionEntry kept;
    kept.key = QStringLiteral("KEPT0001");
    env.state.setCollections({kept});
    // Matching on format=json spares the credential check, which has no query. A filter on the
    // path alone would hit that check first and test a different failure.
    env.server.injectFault(FakeZoteroServer::pathAndQuery(kUserPath + QStringLiteral("/collections"),
                                                          QStringLiteral("format"), QStringLiteral("json")),
                           FakeResponse::dropped(), -1);
    test::run(env.state.loadLibrary());
    EXPECT_TRUE(env.state.collections().empty());
    EXPECT_TRUE(env.state.groups().empty());
    EXPECT_FALSE(env.state.isInitialized());
    EXPECT_FALSE(env.state.isSyncing());
}

// A selection that can show nothing must still run its full course: new empty list, key stored,
// completer completed, loading flag lowered.
TEST_F(LibraryStateTest, SelectingBeforeTheFirstRunOrWithoutAKeyShowsNoRows)
{
    test::run(env.db.upsertItem(itemIn(QStringLiteral("ITEM0001"), QStringLiteral("[\"C1\"]"), QString())));
    struct Case {
        QString key;
        std::optional<QString> groupId;
        bool isGroup;
    };
    // The first two cases run before the library is marked, one for a collection and one for a
    // group. The third runs after it, so its empty list can only come from the empty key.
    const std::vector<Case> cases = {{QStringLiteral("C1"), std::nullopt, false},
                                     {QStringLiteral("777"), std::nullopt, true},
                                     {QString(QLatin1String("")), std::nullopt, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (i == 2)
            markSynced();
        const Case &c = cases[i];
        SCOPED_TRACE(c.key.toStdString());
        const auto before = env.state.items();
        // Reset for each case, because every selection sends two signals of its own, rows or no
        // rows.
        notifications = 0;
        test::run(env.state.selectCollection(c.key, c.groupId, c.isGroup));
        EXPECT_NE(env.state.items(), before);
        EXPECT_TRUE(env.state.items()->isEmpty());
        EXPECT_EQ(env.state.selectedKey(), c.key);
        ASSERT_TRUE(env.state.selectionCompleter());
        EXPECT_TRUE(env.state.selectionCompleter()->isCompleted());
        EXPECT_FALSE(env.state.isLoadingItems());
        EXPECT_EQ(notifications, 2);
    }
    EXPECT_TRUE(env.hooks.vectorRuns.isEmpty());
    // Three selections give three cancels of each kind: work for the previous selection is stopped
    // even when the new one shows nothing. No vector run starts, as there are no rows to index.
    EXPECT_EQ(env.hooks.aiCancels, 3);
    EXPECT_EQ(env.hooks.vectorCancels, 3);
}

// Shows how key, group id and the group flag together decide which library is read. Only the
// personal mark is set, and the rows of group 777 appear all the same.
TEST_F(LibraryStateTest, ASelectionShowsItsLibrarysRowsAndStartsVectorIndexing)
{
    markSynced();
    test::run(env.db.upsertItem(itemIn(QStringLiteral("MINE0001"), QStringLiteral("[\"C1\"]"), QString())));
    test::run(
        env.db.upsertItem(itemIn(QStringLiteral("LAB00001"), QStringLiteral("[\"GC1\"]"), QStringLiteral("777"))));
    // In the group but in none of its collections, so it is listed when the whole group is
    // selected and missing when GC1 is.
    test::run(env.db.upsertItem(itemIn(QStringLiteral("LAB00002"), QStringLiteral("[]"), QStringLiteral("777"))));
    struct Case {
        QString key;
        std::optional<QString> groupId;
        bool isGroup;
        QStringList rows;
        std::optional<QString> currentGroupId;
    };
    // For a group selection the current group is the id passed, or the key if none was. So 777
    // without an id reads group 777, while GC1 without an id looks for a group called GC1 and
    // finds no items. A personal selection has no current group, whatever id came with it.
    const std::vector<Case> cases = {
        {QStringLiteral("C1"), std::nullopt, false, {QStringLiteral("MINE0001")}, std::nullopt},
        // A group id passed with a personal selection changes nothing.
        {QStringLiteral("C1"), QStringLiteral("777"), false, {QStringLiteral("MINE0001")}, std::nullopt},
        {QStringLiteral("777"),
         std::nullopt,
         true,
         {QStringLiteral("LAB00001"), QStringLiteral("LAB00002")},
         QStringLiteral("777")},
        {QStringLiteral("GC1"), QStringLiteral("777"), true, {QStringLiteral("LAB00001")}, QStringLiteral("777")},
        // A group collection named without its group lists nothing.
        {QStringLiteral("GC1"), std::nullopt, true, {}, QStringLiteral("GC1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.key + u'/' + c.groupId.value_or(QStringLiteral("none"))).toStdString());
        // Cleared for each case, so the check at the end sees only the run of this selection.
        env.hooks.vectorRuns.clear();
        test::run(env.state.selectCollection(c.key, c.groupId, c.isGroup));
        EXPECT_EQ(keysOf(*env.state.items()), c.rows);
        EXPECT_EQ(env.state.currentGroupId(), c.currentGroupId);
        // The id is kept just as it was passed, even where it has no effect: in the second case
        // this is 777 while the current group is unset.
        EXPECT_EQ(env.state.selectedGroupId(), c.groupId);
        // A vector run is started under the selected key, and only if the selection has rows.
        EXPECT_EQ(env.hooks.vectorRuns, c.rows.isEmpty() ? QStringList{} : QStringList{c.key});
    }
}

TEST_F(LibraryStateTest, ANewerSelectionWinsAndTheOlderOneTouchesNothing)
{
    markSynced();
    test::run(env.db.upsertItem(itemIn(QStringLiteral("AAAA0001"), QStringLiteral("[\"CA\"]"), QString())));
    test::run(env.db.upsertItem(itemIn(QStringLiteral("BBBB0001"), QStringLiteral("[\"CB\"]"), QString())));

    platform::Completer<> release;
    // The hook waits on a copy of this completer, and copies share their state, so completing
    // release below lets the older selection go on. The hold covers one selection, which is why CB
    // passes straight through.
    env.hooks.holdNextReady = release;
    bool olderDone = false;
    auto older = markWhenDone(env.state.selectCollection(QStringLiteral("CA")), &olderDone);
    test::run(env.state.selectCollection(QStringLiteral("CB")));
    // Kept from before the older selection resumes. If that one replaced the list afterwards, even
    // with equal rows, the comparison below would fail.
    const auto newerRows = env.state.items();
    const auto newerCompleter = env.state.selectionCompleter();

    release.complete();
    ASSERT_TRUE(waitUntil([&] { return olderDone; }));
    EXPECT_EQ(env.state.items(), newerRows);
    EXPECT_EQ(keysOf(*env.state.items()), QStringList{QStringLiteral("BBBB0001")});
    EXPECT_EQ(env.state.selectedKey(), QStringLiteral("CB"));
    // CA is missing here: the older selection, once resumed, must not start indexing for a
    // collection that is no longer shown.
    EXPECT_EQ(env.hooks.vectorRuns, QStringList{QStringLiteral("CB")});
    EXPECT_FALSE(env.state.isLoadingItems());
    ASSERT_TRUE(env.state.selectionCompleter());
    EXPECT_TRUE(env.state.selectionCompleter()->isCompleted());
    ASSERT_TRUE(newerCompleter);
    // Waiting on the newer selection's completer must end without an exception, so the older one
    // has neither failed nor cancelled it.
    EXPECT_NO_THROW(test::run(newerCompleter->wait()));
}

TEST_F(LibraryStateTest, AFailedSelectionIsLoggedAndClearsTheSelection)
{
    // Fails at the first thing a selection waits for. The library is not marked as synced in this
    // test, yet the hook is still reached, so it runs before that mark could end the selection.
    class FailingHooks final : public AiEngineHooks {
    public:
        QCoro::Task<> ensureSimilarityReady(ZoteroLibraryState &) override
        {
            throw platform::AppError(QStringLiteral("no embedding key"));
            // Never reached, but it makes this function a coroutine. The exception is then stored
            // in the task and rethrown where the task is awaited, instead of leaving the call
            // directly.
            co_return;
        }
    };
    FailingHooks failing;
    // A second state object with the failing hooks, sharing the fixture's other services. The
    // fixture's signal counter is not connected to it.
    ZoteroLibraryState state(env.client, env.db, env.preferences, env.notifications, failing, env.sleeper);
    platform::DebugLogCapture log;
    test::run(state.selectCollection(QStringLiteral("C1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error in selectCollection: Exception: no embedding key")));
    // The key is unset again after the failure, so the state does not claim a selection whose rows
    // were never loaded.
    EXPECT_FALSE(state.selectedKey());
    EXPECT_TRUE(state.items()->isEmpty());
    EXPECT_FALSE(state.isLoadingItems());
}

TEST_F(LibraryStateTest, ExpandedKeysAndGroupMarksNotifyAsTheySay)
{
    const QSet<QString> before = env.state.expandedKeys();
    env.state.toggleExpanded(QStringLiteral("K1"));
    EXPECT_TRUE(env.state.expandedKeys().contains(QStringLiteral("K1")));
    env.state.toggleExpanded(QStringLiteral("K1"));
    // Toggling twice gives back the original set, with one signal for each toggle.
    EXPECT_EQ(env.state.expandedKeys(), before);
    EXPECT_EQ(notifications, 2);

    notifications = 0;
    test::run(env.state.markGroupFullySynced(QStringLiteral("9")));
    // Marking a group that is not selected stores the mark without a signal. Once the group is
    // selected, the same call sends one.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(env.flag(prefs::kGroupsFullySynced.with(QStringLiteral("9"))), true);
    test::run(env.state.selectCollection(QStringLiteral("9"), std::nullopt, true));
    notifications = 0;
    test::run(env.state.markGroupFullySynced(QStringLiteral("9")));
    EXPECT_EQ(notifications, 1);
    // The ids form a list, not a set: marking group 9 twice leaves it in there twice.
    EXPECT_EQ(env.state.fullySyncedGroupIds(), (QStringList{QStringLiteral("9"), QStringLiteral("9")}));

    test::run(env.state.saveLibraryVersion(QStringLiteral("41")));
    test::run(env.state.saveLibraryVersion(QStringLiteral("7"), QStringLiteral("9")));
    // The version saved for group 9 has its own key, so the personal version still reads 41 and
    // not 7.
    EXPECT_EQ(test::run(env.state.readLibraryVersion(std::nullopt)), QStringLiteral("41"));
    // The key is spelled out here rather than built from the constant, which pins the name under
    // which the value is stored.
    EXPECT_EQ(env.preference(QStringLiteral("libraryVersion_9")), QStringLiteral("7"));
}

TEST_F(LibraryStateTest, ADamagedColumnListIsReported)
{
    // The engine's column store fails the load as it does for a damaged row.
    env.hooks.columnsError = QStringLiteral("Stored columns of collection C1 are not valid JSON");
    platform::DebugLogCapture log;
    // A failed load gives back no columns instead of throwing. The cause goes to the log, while
    // the user sees only a general message.
    EXPECT_FALSE(test::run(env.state.loadCollectionColumns(QStringLiteral("C1"))));
    EXPECT_EQ(env.hooks.columnLoads, QStringList{QStringLiteral("C1")});
    EXPECT_TRUE(log.contains(QStringLiteral("Error decoding custom columns")));
    // The notification arrives through the event loop, so pending events are handled before the
    // list is read.
    test::processEvents();
    const auto shown = env.notifications.notifications();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->message(), QStringLiteral("Unable to load custom columns."));
    EXPECT_EQ(shown[0]->errorCode(), QStringLiteral("103"));
    EXPECT_EQ(shown[0]->type(), storage::NotificationType::error);
}

// Rows and columns load independently. The columns are held back and then made to fail, and
// neither may delay or disturb the rows.
TEST_F(LibraryStateTest, ASelectionShowsItsRowsWithoutWaitingForItsColumns)
{
    markSynced();
    test::run(env.db.upsertItem(itemIn(QStringLiteral("ITEM0001"), QStringLiteral("[\"C1\"]"), QString())));
    platform::Completer<> columnsArrive;
    env.hooks.holdColumns = columnsArrive;
    env.hooks.columnsError = QStringLiteral("Stored columns of collection C1 are not valid JSON");

    test::run(env.state.selectCollection(QStringLiteral("C1")));
    EXPECT_EQ(env.state.items()->size(), 1);
    EXPECT_FALSE(env.state.isLoadingItems());
    EXPECT_TRUE(env.state.selectionCompleter()->isCompleted());
    // The column load has already been asked for at this point, so the empty message list below
    // means it is pending, not that it never began.
    EXPECT_EQ(env.hooks.columnLoads, QStringList{QStringLiteral("C1")});
    EXPECT_TRUE(env.shown().isEmpty());

    // The list's failure arrives after the rows, as its own report.
    columnsArrive.complete();
    ASSERT_TRUE(test::waitUntil([&] { return !env.shown().isEmpty(); }));
    EXPECT_EQ(env.shown(), QStringList{QStringLiteral("Unable to load custom columns.")});
    EXPECT_EQ(env.state.items()->size(), 1);
}

// The sources that count are those the item has. PAPER001 has an abstract and a note, so the
// abstract's vectors alone are not enough. BARE0001 has neither, so nothing is missing and it
// counts as indexed.
TEST_F(LibraryStateTest, AnItemIsIndexedWhenEverySourceItHasHasVectors)
{
    storage::ItemRecord paper = itemIn(QStringLiteral("PAPER001"), QStringLiteral("[]"), QString());
    paper.abstract = QStringLiteral("An abstract");
    test::run(env.db.upsertItem(paper));
    test::run(env.db.upsertNote({QStringLiteral("NOTE0001"), QStringLiteral("PAPER001"), QStringLiteral("<p>n</p>")}));
    test::run(env.db.upsertItem(itemIn(QStringLiteral("BARE0001"), QStringLiteral("[]"), QString())));

    env.hooks.vectors.insert(QStringLiteral("PAPER001/abstract/"));
    EXPECT_FALSE(test::run(env.state.isItemIndexed(QStringLiteral("PAPER001"))));
    env.hooks.vectors.insert(QStringLiteral("PAPER001/notes/"));
    EXPECT_TRUE(test::run(env.state.isItemIndexed(QStringLiteral("PAPER001"))));
    EXPECT_TRUE(test::run(env.state.isItemIndexed(QStringLiteral("BARE0001"))));
}

} // namespace

TEST_F(LibraryStateTest, ANewOrEmptiedIndexWithAStoredVersionIsIndexedInFullAgain)
{
    const QString group = QStringLiteral("777");
    env.server.addGroup(group, QStringLiteral("Lab"));
    env.server.addParent(group, QStringLiteral("Shared paper"));
    const QString paper = env.server.addParent(kPersonal, QStringLiteral("A paper"));
    // Both versions are read after the items were added, so they match the server's current state
    // and a sync from them would find nothing new.
    const QString version = QString::number(env.server.libraryVersion(kPersonal));
    const QString groupVersion = QString::number(env.server.libraryVersion(group));
    // What an earlier run left in the preferences, with its index database
    // since deleted: the next sync would find "no changes" and show nothing.
    auto storeSyncState = [&] {
        markSynced();
        test::run(env.preferences.setString(prefs::kLibraryVersion.key(), version));
        test::run(env.preferences.setBool(prefs::kGroupsFullySynced.with(group), true));
        test::run(env.preferences.setString(prefs::kGroupLibraryVersion.with(group), groupVersion));
    };
    storeSyncState();

    test::run(env.state.loadLibrary());
    // The group's mark and version are dropped, in memory and in the preferences. The group is not
    // indexed again by this load, as the single row below shows.
    EXPECT_FALSE(env.state.fullySyncedGroupIds().contains(group));
    EXPECT_EQ(env.flag(prefs::kGroupsFullySynced.with(group)), std::nullopt);
    EXPECT_EQ(env.preference(prefs::kGroupLibraryVersion.with(group)), std::nullopt);
    // The personal library is indexed in full and marked again.
    ASSERT_TRUE(waitUntil([&] { return env.flag(prefs::kTextFullySynced.key()) == true; }));
    const auto rows = env.rows("SELECT item_key FROM items");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(QStringLiteral("item_key")), paper);
    EXPECT_EQ(env.preference(prefs::kLibraryVersion.key()), version);

    // With items in the index the stored state is what it says: kept.
    storeSyncState();
    // The index as a whole is looked at, not each library: it holds only the personal paper, and
    // that is enough to keep the group's mark and version too.
    EXPECT_FALSE(test::run(env.state.resetSyncStateIfIndexIsEmpty()));
    EXPECT_EQ(env.flag(prefs::kGroupsFullySynced.with(group)), true);
    EXPECT_EQ(env.preference(prefs::kGroupLibraryVersion.with(group)), groupVersion);

    // Without a stored version there is nothing to reset.
    test::run(env.db.withRetry([](platform::sqlite::Connection &c) { c.execute("DELETE FROM items"); }));
    // Both stored versions have to go for this case. The full-sync marks stay behind, and they
    // alone do not cause a reset even though the index is now empty.
    test::run(env.preferences.remove(prefs::kLibraryVersion.key()));
    test::run(env.preferences.remove(prefs::kGroupLibraryVersion.with(group)));
    EXPECT_FALSE(test::run(env.state.resetSyncStateIfIndexIsEmpty()));
    EXPECT_EQ(env.flag(prefs::kTextFullySynced.key()), true);
}

TEST_F(LibraryStateTest, AnUnreadableIndexIsReportedOnceWhenACollectionIsSelected)
{
    markSynced();
    const QString path = env.db.indexDatabasePath();
    // The folder may not exist yet, and opening a file for writing does not create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile corrupt(path);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // SQLite expects its own header at the start of a database file, so a file filled with x is
    // refused when it is first read.
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();

    test::run(env.state.selectCollection(QStringLiteral("C1")));
    const QStringList shown = env.shown();
    // The message must appear once, however many reads of the index the selection attempts. On
    // failure the joined messages are printed.
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("The index database could not be read: ")));
    EXPECT_TRUE(shown.front().contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(shown.front().contains(QStringLiteral("\"Delete and Reindex Local Cache\" in the Database settings")));
    EXPECT_EQ(env.notifications.notifications().front()->type(), storage::NotificationType::error);
    EXPECT_FALSE(env.state.selectedKey());
    EXPECT_FALSE(env.state.isLoadingItems());
}

// What JavaScript and careless writers send: a byte that is not UTF-8 and a
// surrogate escape without its other half, each in one string of a page.
TEST_F(LibraryStateTest, OneMalformedStringCostsOneCharacterNeverTheListing)
{
    // The placeholders are swapped in the encoded bodies because the names cannot carry these
    // faults themselves: UTF-8 encoding of a QString never yields the byte 0xFF, and a backslash
    // put in before serialization would be escaped.
    env.server.replaceInBodies("@BYTE@", "\xff");
    env.server.replaceInBodies("@HALF@", "\\ud83d");
    env.server.addCollection(kPersonal, QStringLiteral("Alpha @BYTE@ notes"));
    env.server.addCollection(kPersonal, QStringLiteral("Beta @HALF@ reading"));
    env.server.addCollection(kPersonal, QStringLiteral("Gamma"));
    env.server.addGroup(QStringLiteral("777"), QStringLiteral("Lab @HALF@"));
    env.server.addCollection(QStringLiteral("777"), QStringLiteral("Shared @BYTE@"));
    FakeZoteroServer::ParentSeed paper;
    paper.title = QStringLiteral("Paper @HALF@ one");
    paper.abstractNote = QStringLiteral("An abstract @BYTE@");
    const QString key = env.server.addParent(kPersonal, paper);
    env.server.addParent(kPersonal, QStringLiteral("Paper two"));

    test::run(env.state.loadLibrary());
    EXPECT_TRUE(env.state.isInitialized());
    QStringList names;
    for (const CollectionEntry &collection : env.state.collections())
        names.append(collection.name);
    // Each fault becomes one U+FFFD and the text on both sides survives. Gamma shows that the rest
    // of the page is unharmed.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha \uFFFD notes"), QStringLiteral("Beta \uFFFD reading"),
                                  QStringLiteral("Gamma")}));
    ASSERT_EQ(env.state.groups().size(), 1u);
    EXPECT_EQ(env.state.groups()[0].name, QStringLiteral("Lab \uFFFD"));
    ASSERT_EQ(env.state.groups()[0].collections.size(), 1u);
    EXPECT_EQ(env.state.groups()[0].collections[0].name, QStringLiteral("Shared \uFFFD"));

    // The items pages of the first run, likewise.
    ASSERT_TRUE(waitUntil([&] { return env.flag(prefs::kTextFullySynced.key()) == true; }));
    // The descending order puts the damaged title first: both begin with "Paper ", then U+FFFD,
    // stored as the bytes EF BF BD, sorts above the t of "two".
    const auto rows = env.rows("SELECT item_key, title, abstract FROM items ORDER BY title DESC");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text(QStringLiteral("item_key")), key);
    EXPECT_EQ(rows[0].text(QStringLiteral("title")), QStringLiteral("Paper \uFFFD one"));
    EXPECT_EQ(rows[0].text(QStringLiteral("abstract")), QStringLiteral("An abstract \uFFFD"));
    EXPECT_EQ(rows[1].text(QStringLiteral("title")), QStringLiteral("Paper two"));
    for (const QString &message : env.shown())
        EXPECT_FALSE(message.startsWith(QStringLiteral("Failed to fetch"))) << message.toStdString();
}

// A page that is not JSON fails it, with a message that quotes none of the
// library's text.
TEST_F(LibraryStateTest, AnAnswerThatIsNotJsonFailsWithoutQuotingIt)
{
    // Only the listing gets this answer, since the credential check carries no format. The body
    // breaks off inside a string, so it is a truncated page as well as invalid JSON.
    env.server.injectFault(FakeZoteroServer::pathAndQuery(kUserPath + QStringLiteral("/collections"),
                                                          QStringLiteral("format"), QStringLiteral("json")),
                           FakeResponse::text(200, "[{\"key\": \"AB12CD34\", \"data\": {\"name\": \"Private diary"),
                           -1);
    test::run(env.state.loadLibrary());
    EXPECT_TRUE(env.state.collections().empty());
    const QStringList shown = env.shown();
    ASSERT_FALSE(shown.isEmpty());
    // The body is 52 bytes long, so byte 53 is the position just past its end, where the parser
    // still expected the closing quote. The position helps to find the fault without showing any
    // of the names.
    EXPECT_EQ(shown.front(), QStringLiteral("Failed to fetch collections: Exception: The answer is not valid JSON "
                                            "(at byte 53)"));
}
