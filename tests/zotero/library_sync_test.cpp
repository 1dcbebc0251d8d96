// SPDX-License-Identifier: MIT
#include "library_test_env.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace folvia;
using namespace folvia::zotero;
using folvia::test::FakeGate;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::RecordedRequest;
using Json = nlohmann::ordered_json;
namespace prefs = storage::prefs;
using namespace std::chrono_literals;

namespace {

// Runs the library sync against a fake Zotero server and checks what ends up in the index
// database, the stored library version, the request log and the vector hooks. A test builds a
// SyncEnv, seeds it with fill, often syncs once for a baseline, then changes the server or injects
// a fault and syncs again. The stored version ties the runs together: a sync sends it to ask for
// later changes, and it may advance to the server's version only when the whole sync succeeded.
// Requests, hook calls and recorded pauses pile up for the life of a SyncEnv, so a test clears
// them or takes a baseline before the step it measures.
const QString kPersonal = QString::fromLatin1(FakeZoteroServer::kPersonal);
// The same id is written out in the SQL and in the "/groups/777/items/" paths further down, so a
// change here has to be made there too.
const QString kGroup = QStringLiteral("777");
// The number must agree with FakeZoteroServer::kUserId, which SyncEnv stores as the credential.
// The probe and listing matchers compare the whole path, so with another id they would match
// nothing.
const QString kUserItems = QStringLiteral("/users/4754/items");

using folvia::test::waitUntil;

// The AI engine as the sync sees it: every vector call in order, and a
// deletion that fails on demand.
class SyncHooks final : public AiEngineHooks {
public:
    QCoro::Task<> cancelVectorProcessing(ZoteroLibraryState &) override
    {
        // Counted apart from the calls list, so that list holds just per-item work and its order
        // can be compared directly.
        ++vectorCancels;
        co_return;
    }
    QCoro::Task<> processCollectionVectors(ZoteroLibraryState &) override
    {
        ++vectorRuns;
        co_return;
    }
    QCoro::Task<bool> processItemVectors(ZoteroLibraryState &, QString itemKey) override
    {
        calls.append(QStringLiteral("embed ") + itemKey);
        co_return true;
    }
    void cancelAiBatches() override { ++aiCancels; }
    QCoro::Task<> deleteItemVectors(QString itemKey, QString groupId) override
    {
        // Recorded before the failure check, so a deletion that throws still shows in the list.
        // The exception is raised inside the coroutine and reaches the sync when it awaits the
        // task.
        calls.append(QStringLiteral("delete ") + itemKey + u'/' + groupId);
        if (itemKey == failDeletionOf)
            throw platform::AppError(QStringLiteral("disk I/O error"));
        co_return;
    }
    QCoro::Task<> deleteVectorsByKeyPrefix(QString keyPrefix, QString contentType, QString groupId) override
    {
        calls.append(QStringLiteral("drop ") + keyPrefix + u'/' + contentType + u'/' + groupId);
        co_return;
    }

    // Entries read "embed KEY", "delete KEY/GROUP" or "drop PREFIX/TYPE/GROUP". The personal
    // library has an empty group, so its entries end in a slash, as in "drop KEY/abstract/", and
    // tests must spell that slash out to match.
    QStringList calls;
    int vectorCancels = 0;
    int aiCancels = 0;
    int vectorRuns = 0;
    QString failDeletionOf;
};

// A library state on a fresh fake server and fresh databases, with the
// fake's credentials loaded.
struct SyncEnv : test::PreferencesWorkspace {
    SyncEnv()
    {
        test::run(preferences.setString(prefs::kApi.key(), QString::fromLatin1(FakeZoteroServer::kApiKey)));
        test::run(preferences.setString(prefs::kUserId.key(), QString::fromLatin1(FakeZoteroServer::kUserId)));
        // The state is a member and so already exists when this body runs, before the two
        // preferences above were written. Loading has to come after both writes, or the client
        // would work without the fake's key and user id.
        test::run(state.loadCredentials());
        server.addGroup(kGroup, QStringLiteral("Lab"));
    }
    // The body runs before the members are destroyed, while the database, client and server are
    // still alive for work in progress. The sync is awaited first because it can start full-text
    // fetches, and those are awaited next. The last step lets events that are still queued be
    // delivered.
    ~SyncEnv()
    {
        test::run(state.whenSyncIdle());
        test::run(state.fullTexts().whenIdle());
        test::processEvents(20ms);
    }

    // Without an argument this is the program's own, quiet sync. Tests of what the user is told
    // pass SyncRequest::byUser to the state themselves.
    void sync() { test::run(state.syncModifiedItems()); }

    std::map<QString, platform::sqlite::SqlRow> items()
    {
        // A snapshot keyed by item key alone, so it has to be read again after a sync. Were two
        // libraries to hold the same key, the later row would replace the earlier one.
        std::map<QString, platform::sqlite::SqlRow> byKey;
        for (auto &row : rows("SELECT * FROM items"))
            byKey[row.text(QStringLiteral("item_key"))] = row;
        return byKey;
    }
    std::vector<platform::sqlite::SqlRow> rows(const char *sql)
    {
        // The lambda keeps just the pointer to the SQL text. That is enough because run does not
        // return until the query has finished.
        return test::run(db.withRetry([sql](platform::sqlite::Connection &c) { return c.query(sql); }));
    }
    // Counts the rows returned, so it needs a query that selects the rows themselves. A SELECT
    // COUNT(*) would always give 1.
    int count(const char *sql) { return static_cast<int>(rows(sql).size()); }

    // An empty library id means the personal library, which has a preference key of its own, while
    // a group's key is built from its id. No value means that no version was ever stored, and that
    // compares unequal to any server version.
    std::optional<QString> version(const QString &library = kPersonal)
    {
        const QString key =
            library.isEmpty() ? prefs::kLibraryVersion.key() : prefs::kGroupLibraryVersion.with(library);
        return test::run(preferences.getString(key));
    }
    QString serverVersion(const QString &library = kPersonal) const
    {
        return QString::number(server.libraryVersion(library));
    }

    // Requests for one item (not its full text), by key.
    QStringList itemRequests() const
    {
        QStringList keys;
        for (const auto &request : server.http().requests()) {
            // "/users/4754/items/KEY" splits into four parts with "items" third. The probe and
            // listing path has three parts and a full-text path has five, so both fall out. Group
            // paths have the same shape and are counted as well. A key requested twice appears
            // twice.
            const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
            if (parts.size() == 4 && parts[2] == QStringLiteral("items"))
                keys.append(parts[3]);
        }
        return keys;
    }
    std::vector<RecordedRequest> requestsWhere(const FakeZoteroServer::Matcher &match) const
    {
        std::vector<RecordedRequest> found;
        for (const auto &request : server.http().requests()) {
            if (match(request))
                found.push_back(request);
        }
        return found;
    }
    // Counts the waits of exactly this length since the environment was built. The record is never
    // cleared here, so a second sync adds to the first one's count.
    int pauses(std::chrono::milliseconds duration) const
    {
        return static_cast<int>(std::count(sleeper.waits.begin(), sleeper.waits.end(), duration));
    }

    // Members are built in this order and destroyed in reverse, and the order matters: the server
    // must exist before settings reads from it, settings before the client, and the client,
    // database, notifications and hooks before the state that holds on to them. The state
    // therefore goes first at the end.
    storage::IndexDatabase db{paths, sleeper};
    test::library::NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    // Mutable so that the const helpers above can reach the request log through server.http().
    mutable FakeZoteroServer server;
    platform::HttpClient http;
    platform::DeploymentSettings settings = server.settings();
    ZoteroApiClient client{http, settings, sleeper, preferences, notifications};
    SyncHooks hooks;
    ZoteroLibraryState state{client, db, preferences, notifications, hooks, sleeper};
};

// A parent with a child note and a PDF carrying an annotation, and plain
// parents up to `total` items.
struct Library {
    QString parent, note, pdf, annotation;
    QStringList others;
};

// The first four items are always made, so a total below 4 still gives four. A total of 12 runs i
// from 4 to 11 and adds eight parents, "Paper 4" to "Paper 11". A total of 4 leaves others empty,
// so a test that indexes others must ask for enough.
Library fill(FakeZoteroServer &server, const QString &library, int total)
{
    Library made;
    FakeZoteroServer::ParentSeed spec;
    spec.title = QStringLiteral("Erdős on graphs");
    spec.abstractNote = QStringLiteral("Old abstract");
    // Of the seeded items, this parent alone is given a collection. Selecting COLL0001 after a
    // sync therefore shows one item.
    spec.collections = {QStringLiteral("COLL0001")};
    made.parent = server.addParent(library, spec);
    made.note = server.addNote(library, made.parent, QStringLiteral("<p>Zürich</p>"));
    made.pdf = server.addPdf(library, made.parent, QStringLiteral("paper.pdf"), QStringLiteral("The full text"));
    FakeZoteroServer::AnnotationSeed annotation;
    annotation.text = QStringLiteral("marked");
    made.annotation = server.addAnnotation(library, made.pdf, annotation);
    for (int i = 4; i < total; ++i) {
        FakeZoteroServer::ParentSeed other;
        other.title = QStringLiteral("Paper %1").arg(i);
        other.abstractNote = QStringLiteral("Abstract %1").arg(i);
        made.others.append(server.addParent(library, other));
    }
    return made;
}

void setTitle(FakeZoteroServer &server, const QString &key, const QString &title)
{
    server.updateItem(kPersonal, key, [&](Json &data) { data["title"] = title.toStdString(); });
}

// The probe and the listing go to the same path and differ in the format parameter: the probe
// carries none, the listing asks for "versions". A request for a single item has a longer path and
// matches neither.
FakeZoteroServer::Matcher isProbe()
{
    return [](const RecordedRequest &r) { return r.path == kUserItems && !r.query(QStringLiteral("format")); };
}

FakeZoteroServer::Matcher isListing()
{
    return [](const RecordedRequest &r) {
        return r.path == kUserItems && r.query(QStringLiteral("format")) == QStringLiteral("versions");
    };
}

// Every vector drop is followed, later, by the new embedding of that item.
bool everyDropIsEmbeddedAfter(const QStringList &calls)
{
    // For "drop KEY/notes/", mid(5) leaves "KEY/notes/" and the first section is KEY, so an entry
    // equal to "embed KEY" must follow at i + 1 or later. One embedding can answer several earlier
    // drops of the same item. A list without drops passes, which is why tests that expect a drop
    // also look for it by name.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (!calls[i].startsWith(QStringLiteral("drop ")))
            continue;
        const QString key = calls[i].mid(5).section(u'/', 0, 0);
        if (calls.indexOf(QStringLiteral("embed ") + key, i + 1) < 0)
            return false;
    }
    return true;
}

} // namespace

TEST(LibrarySyncTest, AFirstSyncMirrorsEveryListedItemAndStoresTheVersion)
{
    SyncEnv env;
    const Library made = fill(env.server, kPersonal, 12);
    // The capture has to exist before the sync starts, since the checks below rely on lines logged
    // during it, including that none of them contains "Error".
    platform::DebugLogCapture log;

    env.sync();

    const auto probes = env.requestsWhere(isProbe());
    ASSERT_EQ(probes.size(), 1u);
    // Nothing is stored yet, so the sync asks from version 0, and the listing below uses the same
    // number in since=0.
    EXPECT_EQ(probes[0].header("If-Modified-Since-Version"), QByteArray("0"));
    const auto listings = env.requestsWhere(isListing());
    ASSERT_EQ(listings.size(), 1u);
    EXPECT_EQ(listings[0].rawQuery, QByteArray("since=0&includeTrashed=1&format=versions"));
    EXPECT_EQ(env.itemRequests().size(), 12);
    // Slices of 5, 5 and 2, each followed by its pause.
    EXPECT_EQ(env.pauses(500ms), 3);

    auto items = env.items();
    ASSERT_EQ(items.size(), 12u);
    const auto &parent = items.at(made.parent);
    EXPECT_EQ(parent.text(QStringLiteral("title")), QStringLiteral("Erdős on graphs"));
    EXPECT_EQ(parent.text(QStringLiteral("abstract")), QStringLiteral("Old abstract"));
    EXPECT_EQ(parent.text(QStringLiteral("group_id")), QStringLiteral(""));
    EXPECT_EQ(parent.text(QStringLiteral("collections")), QStringLiteral("[\"COLL0001\"]"));
    // The item row keeps the direct parent, here the PDF and not the paper above it. The
    // annotation is thus two levels below the top item.
    EXPECT_EQ(items.at(made.annotation).text(QStringLiteral("parent_item_key")), made.pdf);
    const auto notes = env.rows("SELECT note_key, parent_item_key, note_content FROM notes_table");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text(QStringLiteral("note_content")), QStringLiteral("<p>Zürich</p>"));
    EXPECT_EQ(env.count("SELECT * FROM highlights_table"), 1);
    const auto pdf = env.rows("SELECT item_key, pdf_content FROM pdf_content");
    ASSERT_EQ(pdf.size(), 1u);
    EXPECT_EQ(pdf[0].text(QStringLiteral("pdf_content")), QStringLiteral("The full text"));

    EXPECT_EQ(env.version(), env.serverVersion());
    EXPECT_TRUE(log.contains(QStringLiteral("Modified items since version 0 for personal library:")));
    EXPECT_FALSE(log.contains(QStringLiteral("Error")));
    EXPECT_TRUE(everyDropIsEmbeddedAfter(env.hooks.calls));
}

TEST(LibrarySyncTest, ChangesDropTheStaleVectorsOfTheTopParentBeforeItIsEmbeddedAgain)
{
    SyncEnv env;
    const Library made = fill(env.server, kPersonal, 6);
    env.sync();
    const QString before = *env.version();
    // Both records still hold the first sync. Without clearing them, its requests for all six
    // items and its hook calls would be mixed with those of the second.
    env.server.http().clearRequests();
    env.hooks.calls.clear();

    env.server.updateItem(kPersonal, made.parent, [](Json &data) { data["abstractNote"] = "New abstract"; });
    env.server.updateItem(kPersonal, made.note, [](Json &data) { data["note"] = "<p>edited</p>"; });
    setTitle(env.server, made.others[0], QStringLiteral("Renamed"));
    env.sync();

    EXPECT_EQ(env.requestsWhere(isProbe()).at(0).header("If-Modified-Since-Version"), before.toUtf8());
    QStringList refreshed = env.itemRequests();
    // Both lists are sorted because the test fixes which items are fetched again, not in which
    // order.
    refreshed.sort();
    QStringList expected{made.parent, made.note, made.others[0]};
    expected.sort();
    EXPECT_EQ(refreshed, expected);

    auto items = env.items();
    EXPECT_EQ(items.at(made.parent).text(QStringLiteral("abstract")), QStringLiteral("New abstract"));
    EXPECT_EQ(items.at(made.others[0]).text(QStringLiteral("title")), QStringLiteral("Renamed"));
    EXPECT_EQ(env.rows("SELECT note_content FROM notes_table").at(0).text(QStringLiteral("note_content")),
              QStringLiteral("<p>edited</p>"));

    const QStringList &calls = env.hooks.calls;
    EXPECT_TRUE(calls.contains(QStringLiteral("drop ") + made.parent + QStringLiteral("/abstract/")));
    // The note's vectors are filed under its parent.
    EXPECT_TRUE(calls.contains(QStringLiteral("drop ") + made.parent + QStringLiteral("/notes/")));
    EXPECT_FALSE(calls.contains(QStringLiteral("drop ") + made.note + QStringLiteral("/notes/")));
    // An unchanged abstract keeps its vectors.
    EXPECT_FALSE(calls.contains(QStringLiteral("drop ") + made.others[0] + QStringLiteral("/abstract/")));
    EXPECT_TRUE(calls.contains(QStringLiteral("embed ") + made.others[0]));
    EXPECT_TRUE(everyDropIsEmbeddedAfter(calls));
    EXPECT_EQ(env.version(), env.serverVersion());
}

TEST(LibrarySyncTest, ASyncThatEndsEarlyListsAndStoresNothing)
{
    struct Case {
        const char *name;
        std::function<FakeZoteroServer::Matcher()> where;
        std::optional<FakeResponse> fault; // none: no change since the last sync (304)
        const char *logged;
    };
    // The first two cases stop the sync at the probe, the last three at the listing, so in none of
    // them may a single item be requested.
    const Case cases[] = {
        {"no change", isProbe, std::nullopt, "No changes detected since version "},
        {"no version header", isProbe, FakeResponse::json(200, Json::array()), "Error: No version header in response"},
        {"listing fails", isListing, FakeResponse::text(500, "oops"), "Error fetching modified items: 500"},
        {"listing not JSON", isListing, FakeResponse::text(200, "<html>", "application/json"), "Error during sync: "},
        {"listing cut off", isListing, FakeResponse::droppedMidBody(R"({"AAAA2222":5,"BBBB3333":6})", 10),
         "Error during sync: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEnv env;
        const Library made = fill(env.server, kPersonal, 5);
        env.sync();
        const QString before = *env.version();
        env.server.http().clearRequests();
        if (c.fault) {
            // A real change waits on the server in the fault cases. The old title further down
            // then shows that the sync stopped early, not that there was nothing to fetch.
            setTitle(env.server, made.parent, QStringLiteral("Changed"));
            // The fault is injected with -1 so that it also meets repeated attempts and is not
            // used up by the first request.
            env.server.injectFault(c.where(), *c.fault, -1);
        }
        platform::DebugLogCapture log;

        env.sync();

        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(env.itemRequests().isEmpty());
        EXPECT_EQ(env.version(), before);
        EXPECT_EQ(env.items().at(made.parent).text(QStringLiteral("title")), QStringLiteral("Erdős on graphs"));
        if (!c.fault) {
            // A 304 ends the sync at the probe, so the listing is not even asked for.
            EXPECT_TRUE(env.requestsWhere(isListing()).empty());
        }
    }
}

// Zotero refusing every attempt for load: the program's own sync keeps
// quiet (the next start tries again), the user's is told after the last
// attempt.
TEST(LibrarySyncTest, AUserSyncDuringA429StormSaysZoteroIsBusy)
{
    struct Case {
        const char *name;
        std::function<FakeZoteroServer::Matcher()> where;
        int status;
    };
    // Both status codes count as Zotero being busy, and the outcome is the same whichever of the
    // two requests is refused.
    const Case cases[] = {
        {"the probe", isProbe, 429},
        {"the listing", isListing, 503},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEnv env;
        const Library made = fill(env.server, kPersonal, 3);
        env.sync();
        const QString before = *env.version();
        setTitle(env.server, made.parent, QStringLiteral("Changed"));
        env.server.injectFault(c.where(), FakeResponse::text(c.status, "busy").withHeader("Retry-After", "1"), -1);
        auto shown = [&env] {
            // Cards appear only after the current event, so pending events are run before the list
            // is read. Without this, an empty result could just mean that the card was not there
            // yet.
            test::processEvents();
            QStringList texts;
            for (const auto &n : env.notifications.notifications())
                texts.append(n->message());
            return texts;
        };

        env.sync();
        EXPECT_TRUE(shown().isEmpty());

        test::run(env.state.syncModifiedItems(SyncRequest::byUser));
        ASSERT_EQ(shown(), QStringList{QString::fromLatin1(kZoteroBusyText)});
        EXPECT_EQ(env.version(), before);

        // Once Zotero answers again, the sync goes through and says nothing.
        env.server.clearFaults();
        // The busy card from the failed sync is still in the list. It is removed so that the check
        // after the next sync sees only what that sync adds.
        env.notifications.remove(env.notifications.notifications().front());
        test::run(env.state.syncModifiedItems(SyncRequest::byUser));
        EXPECT_TRUE(shown().isEmpty());
        EXPECT_EQ(env.items().at(made.parent).text(QStringLiteral("title")), QStringLiteral("Changed"));
    }
}

TEST(LibrarySyncTest, AnItemOrDeletionThatFailsKeepsTheOldVersionUntilANextSyncSucceeds)
{
    struct Case {
        const char *name;
        bool onDeleted; // the fault hits /deleted instead of one item
        std::optional<FakeResponse> fault;
        bool failVectorDeletion;
        const char *logged;
    };
    // Two kinds of failure are mixed here: the fetch of one item going wrong, and the deletion
    // step going wrong, either on the service's answer or in the vector hook. A null log text
    // skips the log check for that case.
    const Case cases[] = {
        {"item 500", false, FakeResponse::text(500, "oops"), false, nullptr},
        {"item connection dropped", false, FakeResponse::dropped(), false, "Error processing item "},
        {"item not JSON", false, FakeResponse::text(200, "{\"data\":", "application/json"), false,
         "Error processing item "},
        {"item cut off", false, FakeResponse::droppedMidBody(R"({"key":"X","data":{"title":"t"}})", 12), false,
         "Error processing item "},
        {"deleted items fail", true, FakeResponse::text(500, "busy"), false, "Error fetching deleted items: busy"},
        {"vector deletion fails", true, std::nullopt, true, "Error deleting item and vectors: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEnv env;
        // Eight items give four plain parents. Three get different roles, so one run holds a
        // change that may fail, a change that must succeed and a deletion.
        const Library made = fill(env.server, kPersonal, 8);
        env.sync();
        const QString before = *env.version();
        const QString failing = made.others[0];
        const QString fine = made.others[1];
        const QString gone = made.others[2];
        setTitle(env.server, failing, QStringLiteral("New 0"));
        setTitle(env.server, fine, QStringLiteral("New 1"));
        env.server.deleteItem(kPersonal, gone);
        if (c.fault) {
            // The QString cast gives both branches of the conditional the same type, even where
            // adding strings yields a string builder expression.
            const QString path =
                c.onDeleted ? QStringLiteral("/users/4754/deleted") : QString(kUserItems + u'/' + failing);
            env.server.injectFault(FakeZoteroServer::pathIs(path), *c.fault, -1);
        }
        if (c.failVectorDeletion)
            env.hooks.failDeletionOf = gone;
        platform::DebugLogCapture log;

        env.sync();

        // The version must stay behind after a partial success. The next sync asks for changes
        // since that number, so moving it on would leave the failed item or deletion unlisted for
        // good.
        EXPECT_EQ(env.version(), before);
        if (c.logged) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
        }
        // The other items of the slice were still stored.
        EXPECT_EQ(env.items().at(fine).text(QStringLiteral("title")), QStringLiteral("New 1"));

        // The next sync lists the same changes again and completes them.
        env.server.clearFaults();
        env.hooks.failDeletionOf.clear();
        env.sync();
        EXPECT_EQ(env.version(), env.serverVersion());
        auto items = env.items();
        EXPECT_EQ(items.at(failing).text(QStringLiteral("title")), QStringLiteral("New 0"));
        EXPECT_EQ(items.count(gone), 0u);
    }
}

TEST(LibrarySyncTest, TrashedAndDeletedItemsLeaveTheIndexWithTheirChildrenAndVectors)
{
    SyncEnv env;
    const Library made = fill(env.server, kPersonal, 6);
    env.sync();
    env.hooks.calls.clear();
    // Never mirrored: created and deleted for good between two syncs.
    const QString unknown = env.server.addParent(kPersonal, QStringLiteral("Short-lived"));
    env.server.deleteItem(kPersonal, unknown);
    const QString trashed = made.others[0];
    // The two removals take different routes. A trashed item still exists on the service and is
    // covered by the listing's includeTrashed=1, while one deleted for good is reported by the
    // deleted request.
    env.server.trash(kPersonal, trashed);
    // The test deletes the parent alone. Its note, PDF and annotation must leave the index with
    // it.
    env.server.deleteItem(kPersonal, made.parent);
    platform::DebugLogCapture log;

    env.sync();

    auto items = env.items();
    for (const QString &key : {made.parent, made.note, made.pdf, made.annotation, trashed, unknown})
        EXPECT_EQ(items.count(key), 0u) << key.toStdString();
    EXPECT_EQ(items.count(made.others[1]), 1u);
    EXPECT_EQ(env.count("SELECT * FROM notes_table"), 0);
    EXPECT_EQ(env.count("SELECT * FROM highlights_table"), 0);
    EXPECT_EQ(env.count("SELECT * FROM pdf_content"), 0);

    const QStringList &calls = env.hooks.calls;
    // The group is empty here, so "delete KEY/" is the complete entry. The result is -1 when there
    // is none, and -1 is less than any position. Checking that the annotation is at 0 or later
    // therefore gives the chain annotation, PDF, parent its footing.
    auto at = [&](const QString &key) { return calls.indexOf(QStringLiteral("delete ") + key + u'/'); };
    EXPECT_GE(at(trashed), 0);
    // An unknown key does not stop the deletions after it.
    EXPECT_GE(at(unknown), 0);
    EXPECT_LT(at(unknown), at(made.parent));
    // The deepest first, so each child's parents still file its vectors.
    EXPECT_GE(at(made.annotation), 0);
    EXPECT_LT(at(made.annotation), at(made.pdf));
    EXPECT_LT(at(made.pdf), at(made.parent));
    EXPECT_LT(at(made.note), at(made.parent));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Deleted item: ") + made.parent + QStringLiteral(" from personal library")));
    EXPECT_EQ(env.version(), env.serverVersion());
}

TEST(LibrarySyncTest, ALibrarySelectedDuringTheSyncDoesNotChangeTheLibraryBeingSynced)
{
    SyncEnv env;
    fill(env.server, kPersonal, 6);
    const Library group = fill(env.server, kGroup, 5);
    auto gate = std::make_shared<FakeGate>();
    // The slash after "items" keeps the probe and the listing out of the hold, so the sync gets
    // past both and stops at its item requests, with the library already chosen.
    env.server.injectHold(FakeZoteroServer::pathStartsWith(kUserItems + u'/'), gate);

    auto syncing = env.state.syncModifiedItems();
    // Waits until a request is really parked at the gate. Selecting the group earlier could happen
    // before the sync had fixed its library and would prove nothing.
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    test::run(env.state.selectCollection(kGroup, std::nullopt, true));
    ASSERT_EQ(env.state.currentGroupId(), kGroup);
    gate->open();
    test::run(std::move(syncing));

    auto items = env.items();
    EXPECT_EQ(items.size(), 6u);
    for (const auto &[key, row] : items)
        EXPECT_EQ(row.text(QStringLiteral("group_id")), QStringLiteral("")) << key.toStdString();
    EXPECT_EQ(env.version(), env.serverVersion());
    // A version stored for the group here would make its first sync skip items that were never
    // fetched.
    EXPECT_FALSE(env.version(kGroup));
    EXPECT_TRUE(env.requestsWhere(FakeZoteroServer::pathStartsWith(QStringLiteral("/groups/"))).empty());

    // The next sync takes the group now in view, and its PDF's text comes
    // from the group library.
    env.sync();
    test::run(env.state.fullTexts().whenIdle());
    EXPECT_EQ(env.count("SELECT * FROM items WHERE group_id = '777'"), 5);
    EXPECT_EQ(env.version(kGroup), env.serverVersion(kGroup));
    EXPECT_EQ(env.version(), env.serverVersion());
    EXPECT_EQ(env.requestsWhere(FakeZoteroServer::pathIs(QStringLiteral("/groups/777/items/") + group.pdf +
                                                         QStringLiteral("/fulltext")))
                  .size(),
              1u);
    // One PDF text from each library: fill gives both a single PDF.
    EXPECT_EQ(env.count("SELECT * FROM pdf_content"), 2);
}

TEST(LibrarySyncTest, OneSyncRunsAtATimeAndAnOlderFetchNeverReplacesANewerRow)
{
    SyncEnv env;
    const Library made = fill(env.server, kPersonal, 5);
    auto gate = std::make_shared<FakeGate>();
    env.server.injectHold(FakeZoteroServer::pathStartsWith(kUserItems + u'/'), gate);

    auto first = env.state.syncModifiedItems();
    ASSERT_TRUE(gate->waitUntilWaiting(1));
    // Called while the first sync is held at the gate, so the two truly overlap.
    auto second = env.state.syncModifiedItems();
    EXPECT_TRUE(env.state.isSyncRunning());
    gate->open();
    test::run(std::move(first));
    test::run(std::move(second));
    EXPECT_FALSE(env.state.isSyncRunning());
    // The second call waited for the first and, the library being the same, made no sync of its own.
    EXPECT_EQ(env.requestsWhere(isProbe()).size(), 1u);
    EXPECT_EQ(env.itemRequests().size(), 5);

    // A row stored from a newer answer than the one now fetched stays.
    test::run(env.db.withRetry([key = made.parent](platform::sqlite::Connection &c) {
        // The number is far above the versions the fake reaches in this test, so the row counts as
        // newer than the answer fetched next. The key is copied into the lambda.
        c.execute("UPDATE items SET last_modified_version = 1000000, title = 'Newer' WHERE item_key = ?", key);
    }));
    setTitle(env.server, made.parent, QStringLiteral("Older"));
    env.sync();
    EXPECT_EQ(env.items().at(made.parent).text(QStringLiteral("title")), QStringLiteral("Newer"));
    // Leaving the newer row alone is not a failure, so the version still moves on.
    EXPECT_EQ(env.version(), env.serverVersion());
}

TEST(LibrarySyncTest, FetchAndStoreItemStoresOneItemOfALibrary)
{
    SyncEnv env;
    const Library group = fill(env.server, kGroup, 4);

    // No sync has run, so the PDF is stored without its parent having a row. The parent key comes
    // from the fetched item itself.
    EXPECT_TRUE(test::run(env.state.fetchAndStoreItem(group.pdf, kGroup)));
    auto items = env.items();
    ASSERT_EQ(items.count(group.pdf), 1u);
    EXPECT_EQ(items.at(group.pdf).text(QStringLiteral("group_id")), kGroup);
    EXPECT_EQ(items.at(group.pdf).text(QStringLiteral("parent_item_key")), group.parent);
    // The refresh has stored the new text once it returns.
    EXPECT_EQ(env.rows("SELECT pdf_content FROM pdf_content").at(0).text(QStringLiteral("pdf_content")),
              QStringLiteral("The full text"));

    // Gone from the service: nothing to store, and nothing failed.
    EXPECT_TRUE(test::run(env.state.fetchAndStoreItem(QStringLiteral("ZZZZ9999"), kGroup)));
    EXPECT_EQ(env.items().count(QStringLiteral("ZZZZ9999")), 0u);
    // Not a Zotero key: never sent.
    const int before = env.server.http().requestCount();
    // The slash in this key would change the request path. The unchanged request count shows that
    // it was turned down before any request was made.
    EXPECT_TRUE(test::run(env.state.fetchAndStoreItem(QStringLiteral("../users"), kGroup)));
    EXPECT_EQ(env.server.http().requestCount(), before);
    // Any other answer fails the refresh.
    env.server.injectFault(FakeZoteroServer::pathStartsWith(QStringLiteral("/groups/777/items/") + group.note),
                           FakeResponse::text(500, "oops"), -1);
    EXPECT_FALSE(test::run(env.state.fetchAndStoreItem(group.note, kGroup)));
    EXPECT_EQ(env.items().count(group.note), 0u);
}

TEST(LibrarySyncTest, AnEmptiedNoteLosesItsTextAndAMovedChildItsOldParentsVectors)
{
    SyncEnv env;
    const Library made = fill(env.server, kPersonal, 5);
    const QString newParent = made.others[0];
    const QString moved = env.server.addNote(kPersonal, made.parent, QStringLiteral("<p>moving</p>"));
    env.sync();
    ASSERT_EQ(env.count("SELECT * FROM notes_table"), 2);
    // The first sync embeds items too, so its calls are cleared to leave just those caused by the
    // two edits.
    env.hooks.calls.clear();

    // An empty text takes the row out of notes_table altogether. That leaves one row below, the
    // moved note's, now under its new parent.
    env.server.updateItem(kPersonal, made.note, [](Json &data) { data["note"] = ""; });
    env.server.updateItem(kPersonal, moved, [&](Json &data) { data["parentItem"] = newParent.toStdString(); });
    env.sync();

    const auto notes = env.rows("SELECT note_key, parent_item_key FROM notes_table");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text(QStringLiteral("note_key")), moved);
    EXPECT_EQ(notes[0].text(QStringLiteral("parent_item_key")), newParent);
    EXPECT_EQ(env.items().at(moved).text(QStringLiteral("parent_item_key")), newParent);
    const QStringList &calls = env.hooks.calls;
    EXPECT_TRUE(calls.contains(QStringLiteral("drop ") + made.parent + QStringLiteral("/notes/")));
    // The move changes the notes of two papers. The new parent's note vectors are stale as well
    // and have to be built again with the added note.
    EXPECT_TRUE(calls.contains(QStringLiteral("drop ") + newParent + QStringLiteral("/notes/")));
    EXPECT_TRUE(calls.contains(QStringLiteral("embed ") + newParent));
    EXPECT_TRUE(everyDropIsEmbeddedAfter(calls));
}

TEST(LibrarySyncTest, TheSelectionIsShownAgainAfterTheSyncWithoutCancellingItsWork)
{
    SyncEnv env;
    test::run(env.state.markTextFullySynced());
    fill(env.server, kPersonal, 4);
    env.sync();
    // Nothing selected: no refresh is scheduled, and a direct one does nothing.
    EXPECT_EQ(env.pauses(3000ms), 0);
    // Must be harmless without a selection. The counters read further down are taken after this
    // call, so it cannot disturb them.
    env.state.refreshSelection();
    test::settle();

    test::run(env.state.selectCollection(QStringLiteral("COLL0001")));
    ASSERT_EQ(env.state.items()->size(), 1);
    const auto shownBefore = env.state.items();
    // Selecting a collection may itself cancel and start work, so the counts are taken after it
    // and the later checks compare against them.
    const int cancels = env.hooks.vectorCancels;
    const int aiCancels = env.hooks.aiCancels;
    const int runs = env.hooks.vectorRuns;
    FakeZoteroServer::ParentSeed added;
    added.title = QStringLiteral("Added later");
    added.collections = {QStringLiteral("COLL0001")};
    env.server.addParent(kPersonal, added);

    env.sync();

    // The total since the environment was built. It was 0 after the first sync, so this one pause
    // belongs to the second sync, which ran with a collection selected.
    EXPECT_EQ(env.pauses(3000ms), 1);
    // The refresh can finish after the sync has returned, so the list is polled until the added
    // paper makes it two.
    ASSERT_TRUE(waitUntil([&] { return env.state.items()->size() == 2; }));
    // The refresh puts a new list in place and leaves the old one as it was, so whoever still
    // holds the old list sees no change under their hands.
    EXPECT_NE(env.state.items(), shownBefore);
    EXPECT_EQ(env.state.selectedKey(), QStringLiteral("COLL0001"));
    EXPECT_EQ(env.hooks.vectorCancels, cancels);
    EXPECT_EQ(env.hooks.aiCancels, aiCancels);
    // One more vector run and no more cancels: the refresh picks up the added paper without
    // stopping work already under way for the selection.
    EXPECT_EQ(env.hooks.vectorRuns, runs + 1);
}
