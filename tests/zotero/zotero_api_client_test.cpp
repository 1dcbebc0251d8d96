// SPDX-License-Identifier: MIT
#include "zotero_client_env.h"

#include <zotero/zotero_api_client.h>
#include <zotero/zotero_json.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/http_errors.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace folvia;
using namespace folvia::zotero;
using namespace std::chrono_literals;
using folvia::test::FakeGate;
using folvia::test::FakeResponse;
using folvia::test::FakeZoteroServer;
using folvia::test::RecordedRequest;
using folvia::test::zotero_client::ZoteroClientEnv;
using Json = nlohmann::ordered_json;

namespace {

const QString kUser = QString::fromLatin1(FakeZoteroServer::kUserId);
// Built from kUser, so it has to stay below it: within one file these constants are initialised
// from top to bottom.
const QString kUserPath = QStringLiteral("/users/") + kUser;

// Turns a failure into text, so that a test can compare the exact message and not just the type.
// When nothing is thrown it returns a marker, which makes a missing failure show up in the
// comparison. Exceptions not derived from std::exception pass through.
QString failureText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return platform::printable(error);
    }
    return QStringLiteral("(no failure)");
}

// The parent is a JSON value because an answer may hold false for a top-level collection or a key
// as text, and tests also pass wrong types.
Json collection(const char *key, const char *name, Json parent, Json deleted = nullptr)
{
    Json data{{"key", key}, {"name", name}, {"parentCollection", std::move(parent)}};
    // A null argument leaves the field out altogether. A field that is present with 0 is a case of
    // its own in the tree test.
    if (!deleted.is_null())
        data["deleted"] = std::move(deleted);
    return Json{{"key", key}, {"meta", {{"numItems", 3}}}, {"data", std::move(data)}};
}

// Writes each row as key, level, a plus if it has children, and the parent key. "CHILD1:1:+BBBB"
// is a collection one level down, with children, below BBBB. One comparison then covers order,
// depth and links.
QStringList describe(const std::vector<CollectionEntry> &entries)
{
    QStringList rows;
    for (const auto &e : entries)
        rows.append(QStringLiteral("%1:%2:%3%4")
                        .arg(e.key)
                        .arg(e.level)
                        .arg(e.hasChildren ? "+" : "-", e.parentCollection.value_or("")));
    return rows;
}

// Keeps the order of the targets it is given, so callers can still see which request came first. A
// target without a start parameter gives an empty entry.
std::vector<QByteArray> startsOf(const std::vector<QByteArray> &targets)
{
    std::vector<QByteArray> starts;
    for (const QByteArray &target : targets) {
        const QUrlQuery query(QUrl(QString::fromLatin1(target)));
        starts.push_back(query.queryItemValue("start").toLatin1());
    }
    return starts;
}

std::vector<QByteArray> sorted(std::vector<QByteArray> starts)
{
    // Compares as numbers, since as text "1000" would come before "200".
    std::sort(starts.begin(), starts.end(),
              [](const QByteArray &a, const QByteArray &b) { return a.toInt() < b.toInt(); });
    return starts;
}

class ZoteroApiClientTest : public ::testing::Test {
protected:
    // Has to stay first, because the two references below bind to its members.
    ZoteroClientEnv env;
    FakeZoteroServer &server = env.server;
    ZoteroApiClient &client = env.client;
};

} // namespace

TEST_F(ZoteroApiClientTest, SendsEachRequestInItsExactForm)
{
    // The group requests below need a library with this ID on the fake.
    server.addLibrary("77");
    // The fake assigns the key, so the expected target further down is built from it.
    const QString item = server.addParent(FakeZoteroServer::kPersonal, "Paper");
    struct Case {
        std::function<void()> call;
        QByteArray target;
    };
    const LibraryRef personal = LibraryRef::personal();
    const LibraryRef group = LibraryRef::group("77");
    // Small differences between the targets matter here: some have a slash after "items" and some
    // do not, and the order of the query parameters is fixed. Values are passed in that would
    // stand out if dropped, such as 200 for the start.
    const std::vector<Case> cases{
        {[&] { test::run(client.validateCredentials()); }, kUserPath.toLatin1() + "/collections"},
        {[&] { test::run(client.fetchItemsPage(personal, 200)); },
         kUserPath.toLatin1() + "/items/?format=json&start=200&limit=100&include=data&includeTrashed=0"},
        {[&] { test::run(client.fetchLastModifiedVersion(group)); }, "/groups/77/items/?format=json"},
        {[&] { test::run(client.fetchChangeProbe(personal, "12")); }, kUserPath.toLatin1() + "/items"},
        {[&] { test::run(client.fetchVersionsSince(group, "12")); },
         "/groups/77/items?since=12&includeTrashed=1&format=versions"},
        {[&] { test::run(client.fetchItem(personal, item)); },
         kUserPath.toLatin1() + "/items/" + item.toLatin1() + "?format=json"},
        {[&] { test::run(client.fetchFullText(group, "ABCD2345")); }, "/groups/77/items/ABCD2345/fulltext"},
        {[&] { test::run(client.fetchDeleted(personal, "0")); }, kUserPath.toLatin1() + "/deleted?since=0"},
    };
    for (const Case &c : cases) {
        // Makes sure that lastRequest below belongs to this case, even if the call were to send
        // nothing.
        server.http().clearRequests();
        c.call();
        const auto request = server.http().lastRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->target, c.target);
        // Our two headers, in this order (the transport adds its own around them).
        qsizetype version = -1, key = -1;
        for (qsizetype i = 0; i < request->headers.size(); ++i) {
            if (request->headers[i].first.compare("Zotero-API-Version", Qt::CaseInsensitive) == 0)
                version = i;
            if (request->headers[i].first.compare("Zotero-API-Key", Qt::CaseInsensitive) == 0)
                key = i;
        }
        // Both positions start at -1, so this proves that the version header was found. The next
        // check then proves that the key header was found too and comes after it.
        EXPECT_GE(version, 0) << c.target.constData();
        EXPECT_GT(key, version) << c.target.constData();
        EXPECT_EQ(request->header("Zotero-API-Version"), QByteArray("3"));
        EXPECT_EQ(request->header("Zotero-API-Key"), QByteArray(FakeZoteroServer::kApiKey));
    }
    // The version given to the change probe does not appear in its target above. It is sent in
    // this header, so it needs a check of its own.
    const auto probe = [&] {
        server.http().clearRequests();
        test::run(client.fetchChangeProbe(personal, "12"));
        return server.http().lastRequest()->header("If-Modified-Since-Version");
    };
    EXPECT_EQ(probe(), QByteArray("12"));
}

TEST_F(ZoteroApiClientTest, AddressesNeedValidIdsAndKeys)
{
    EXPECT_EQ(client.userItemsUrl().toString(), server.baseUrl().toString() + kUserPath + "/items/?format=json");
    EXPECT_EQ(failureText([&] { client.groupItemsUrl(""); }), "Exception: Group ID is not set");
    // Pasted into the path, this ID would lead to another address, so it is refused instead of
    // being encoded.
    EXPECT_EQ(failureText([&] { client.groupItemsUrl("12/../3"); }), "Exception: Group ID is not valid");
    EXPECT_EQ(failureText([&] { test::run(client.fetchItem(LibraryRef::personal(), "AB/../CD")); }),
              "Exception: Item key is not valid");
    EXPECT_EQ(failureText([&] { test::run(client.fetchFullText(LibraryRef::personal(), "")); }),
              "Exception: Item key is not valid");
    // With no user ID the message says "not set". The malformed one after it gives "not valid".
    client.setCredentials(std::nullopt, "");
    EXPECT_EQ(failureText([&] { client.userItemsUrl(); }), "Exception: User ID is not set");
    client.setCredentials(std::nullopt, "12?x=1");
    EXPECT_EQ(failureText([&] { test::run(client.fetchItemsPage(LibraryRef::personal(), 0)); }),
              "Exception: User ID is not valid");
    // Holds for the whole test up to here: each bad value is refused while the address is built,
    // before anything is sent.
    EXPECT_EQ(server.http().requestCount(), 0);

    struct Case {
        QString value;
        bool id;
        bool key;
    };
    // A key may have up to 32 ASCII letters and digits, and an ID only digits: 32 letters pass as
    // a key and 33 do not. The last value consists of full-width digits, which a Unicode-aware
    // digit test would accept.
    for (const Case &c :
         {Case{"123", true, true}, Case{"ABCD2345", false, true}, Case{"", false, false}, Case{"12 3", false, false},
          Case{QString(33, 'A'), false, false}, Case{QString(32, 'a'), false, true}, Case{"K%2F", false, false},
          Case{"１２", false, false}}) {
        EXPECT_EQ(isValidZoteroId(c.value), c.id) << c.value.toStdString();
        EXPECT_EQ(isValidZoteroKey(c.value), c.key) << c.value.toStdString();
    }
}

TEST_F(ZoteroApiClientTest, ValidatesCredentialsByStatus)
{
    EXPECT_TRUE(test::run(client.validateCredentials()));
    client.setCredentials(QStringLiteral("wrongKey"), kUser);
    // A refusal is an ordinary answer to this question, so the result is false and nothing is
    // shown.
    EXPECT_FALSE(test::run(client.validateCredentials()));
    EXPECT_TRUE(env.shown().empty());

    // The body breaks off after two bytes on every attempt, so no retry can succeed.
    server.injectFault(FakeZoteroServer::pathIs(kUserPath + "/collections"), FakeResponse::droppedMidBody("[{}]", 2),
                       -1);
    // The result is false here as well, but this time a notification tells the user that the check
    // itself failed.
    EXPECT_FALSE(test::run(client.validateCredentials()));
    const auto shown = env.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].message.startsWith("API Credential Validation Error: Exception: "))
        << shown[0].message.toStdString();
    EXPECT_EQ(shown[0].type, storage::NotificationType::error);
}

TEST_F(ZoteroApiClientTest, PagesCollectionsByTheLargestPage)
{
    // The numbers are padded to three digits, so title order and number order agree and the
    // position of each name can be checked by its index.
    for (int i = 0; i < 250; ++i)
        server.addCollection(FakeZoteroServer::kPersonal, QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')));
    const auto entries = test::run(client.fetchCollections(LibraryRef::personal()));
    ASSERT_EQ(entries.size(), 250u);
    // In title order whichever page arrived first.
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(entries[static_cast<size_t>(i)].name, QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')));
    // Sorted because the second and third page are requested together and may arrive in either
    // order.
    EXPECT_EQ(sorted(startsOf(env.targets())), (std::vector<QByteArray>{"0", "100", "200"}));
    // This one is known to come first, since the later pages are planned from the total in its
    // answer.
    EXPECT_EQ(env.targets().front(),
              kUserPath.toLatin1() + "/collections?format=json&sort=title&limit=100&start=0&includeTrashed=0");
    // The user name is stored along the way, taken from the collections answer without a request
    // of its own.
    EXPECT_EQ(env.preference("zotero_username"), QString::fromLatin1(FakeZoteroServer::kUsername));
}

// Every page held until the test lets its round go: the pages after the
// first go out together, at most four at a time, so 1,000 collections take
// four round trips (the first page, then nine pages four at a time), not ten.
TEST_F(ZoteroApiClientTest, AsksForLaterCollectionsPagesTogether)
{
    for (int i = 0; i < 1000; ++i)
        server.addCollection(FakeZoteroServer::kPersonal, QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')));
    const QString path = kUserPath + "/collections";
    // The start values expected in each round trip. The first page stands alone because the total
    // is not known before it has arrived.
    const std::vector<std::vector<int>> rounds{{0}, {100, 200, 300, 400}, {500, 600, 700, 800}, {900}};
    std::vector<std::shared_ptr<FakeGate>> gates;
    for (const auto &round : rounds) {
        // One gate for each round, shared by all its pages. Opening it frees that round while the
        // next one is still held.
        gates.push_back(std::make_shared<FakeGate>());
        for (int start : round)
            server.injectHold(FakeZoteroServer::pathAndQuery(path, "start", QString::number(start)), gates.back());
    }

    // Begins without being waited for, so that the loop below can watch the requests and let them
    // go while the fetch is running.
    auto fetching = client.fetchCollections(LibraryRef::personal());
    int asked = 0;
    for (size_t round = 0; round < rounds.size(); ++round) {
        SCOPED_TRACE(round);
        const int size = static_cast<int>(rounds[round].size());
        // Waits until the whole round is held at the gate. If the pages were asked for one after
        // another, the second would not arrive and this would fail.
        ASSERT_TRUE(gates[round]->waitUntilWaiting(size));
        asked += size;
        // Nothing beyond this round may have been sent. After the second round the count is 1 + 4
        // = 5.
        EXPECT_EQ(server.http().requestCount(), asked);
        std::vector<QByteArray> expected;
        for (int start : rounds[round])
            expected.push_back(QByteArray::number(start));
        const auto starts = startsOf(env.targets());
        // Only the newest requests belong to this round. They are sorted because their order
        // within a round is not fixed.
        EXPECT_EQ(sorted({starts.end() - size, starts.end()}), expected);
        // Has to come after the checks, since the answers let the next round start.
        gates[round]->open();
    }
    const auto entries = test::run(std::move(fetching));
    EXPECT_EQ(entries.size(), 1000u);
    EXPECT_EQ(server.http().requestCount(), 10);
    EXPECT_LE(server.http().maxConcurrent(), 4);
}

TEST_F(ZoteroApiClientTest, CollectionsPagingStopsAsTheAnswersSay)
{
    const QString path = kUserPath + "/collections";
    // Keeps counting across pages and cases so that every key is new. A repeated key would replace
    // an earlier row and make the number of entries too small.
    int made = 0;
    // Builds a page of n top-level collections. The total it claims is independent of n, so a case
    // can announce more than it delivers.
    auto page = [&made](int n, std::optional<int> total) {
        Json body = Json::array();
        for (int i = 0; i < n; ++i) {
            body.push_back(Json{{"key", QStringLiteral("K%1").arg(++made).toStdString()},
                                {"data", {{"name", "x"}, {"parentCollection", false}}}});
        }
        FakeResponse response = FakeResponse::json(200, body);
        if (total)
            response.withHeader("Total-Results", QByteArray::number(*total));
        return response;
    };
    // Replaces the answer for one start value only, so each page of a case is scripted separately.
    auto at = [&](int start, FakeResponse response) {
        server.injectFault(FakeZoteroServer::pathAndQuery(path, "start", QString::number(start)), std::move(response));
    };
    // The starts 0, 25 and so on up to 1000 are 41 pages, and 41 times 25 rows gives the 1025
    // entries expected below.
    std::vector<QByteArray> toTheCap;
    for (int s = 0; s <= 1000; s += 25)
        toTheCap.push_back(QByteArray::number(s));
    struct Case {
        const char *name;
        std::function<void()> script;
        std::vector<QByteArray> starts; // asked for, in order of start
        std::size_t entries;
    };
    const std::vector<Case> cases{
        {"no total", [&] { at(0, page(100, std::nullopt)); }, {"0"}, 100},
        {"one page", [&] { at(0, page(40, 40)); }, {"0"}, 40},
        {"empty page before the total",
         [&] {
             // The total of 400 makes the client ask for the starts 100, 200 and 300 together. The
             // page at 100 is empty, which ends the list there, so the rows of the two pages after
             // it are dropped.
             at(0, page(100, 400));
             at(100, page(0, 400));
             at(200, page(100, 400));
             at(300, page(100, 400));
         },
         {"0", "100", "200", "300"},
         100},
        {"later page fails, the pages after it are not used",
         [&] {
             // A status of 500 on a later page ends the list and keeps the rows read so far,
             // without an exception or a notification.
             at(0, page(100, 300));
             at(100, FakeResponse::text(500, "oops"));
             at(200, page(100, 300));
         },
         {"0", "100", "200"},
         100},
        {"later page fails, the one after it, not read, is no JSON",
         [&] {
             at(0, page(100, 300));
             at(100, FakeResponse::text(500, "oops"));
             // The broken text may only matter once it is read. Parsing every page as it arrives
             // would turn this case into a failure.
             at(200, FakeResponse::text(200, "[{\"key\": "));
         },
         {"0", "100", "200"},
         100},
        {"a short page: the next is asked again where it ended",
         [&] {
             // The page at 100 holds 60 rows and so ends at 160. The answer already fetched for
             // 200 would leave a gap of 40 rows, so the client drops it and asks from 160: 100 +
             // 60 + 90 = 250.
             at(0, page(100, 250));
             at(100, page(60, 250));
             at(200, page(50, 250));
             at(160, page(90, 250));
         },
         {"0", "100", "160", "200"},
         250},
        {"a smaller page size than asked: pages of that size up to the cap",
         [&] {
             // The total of 5000 would justify many more pages, but no start beyond 1000 is asked
             // for.
             for (const QByteArray &start : toTheCap)
                 at(start.toInt(), page(25, 5000));
         },
         toTheCap, 1025},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases may leave scripted answers unused, and these would otherwise be served to the
        // next case.
        server.clearFaults();
        server.http().clearRequests();
        c.script();
        const auto entries = test::run(client.fetchCollections(LibraryRef::personal()));
        EXPECT_EQ(sorted(startsOf(env.targets())), sorted(c.starts));
        EXPECT_EQ(entries.size(), c.entries);
    }
    EXPECT_TRUE(env.shown().empty());
}

TEST_F(ZoteroApiClientTest, LaterCollectionsPageWithoutAnswerIsShownAndThrown)
{
    const QString path = kUserPath + "/collections";
    // 500 collections make the starts 0 to 400, so the page that is dropped lies in the middle of
    // those asked for together.
    for (int i = 0; i < 500; ++i)
        server.addCollection(FakeZoteroServer::kPersonal, QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')));
    // Every attempt: Qt sends a GET again once when its connection closes.
    server.injectFault(FakeZoteroServer::pathAndQuery(path, "start", "200"), FakeResponse::dropped(), -1);
    // No answer at all is treated differently from an answer with status 500: the latter gave a
    // shortened list above, while this has to reach the caller.
    EXPECT_ANY_THROW(test::run(client.fetchCollections(LibraryRef::personal())));
    const auto shown = env.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].message.startsWith("Failed to fetch collections: ")) << shown[0].message.toStdString();
    // The pages asked for ahead were asked once each.
    EXPECT_EQ(sorted(startsOf(env.targets())).back(), "400");
}

TEST_F(ZoteroApiClientTest, RefusedFirstCollectionsPageGivesNothingQuietly)
{
    // Stored first, so the end of the test can show that a refused fetch does not overwrite it.
    test::run(env.preferences.setString("zotero_username", "earlier"));
    server.addCollection(FakeZoteroServer::kPersonal, "A");
    client.setCredentials(QStringLiteral("wrongKey"), kUser);
    // A refusal gives an empty list and no exception, so callers cannot tell it from a library
    // without collections.
    EXPECT_TRUE(test::run(client.fetchCollections(LibraryRef::personal())).empty());
    EXPECT_EQ(server.http().requestCount(), 1);
    EXPECT_TRUE(env.shown().empty());
    EXPECT_EQ(env.preference("zotero_username"), QStringLiteral("earlier"));
}

TEST_F(ZoteroApiClientTest, BuildsTheCollectionTree)
{
    // Deliberately out of order: CHILD1 comes before its parent, and ORPHAN points to a collection
    // that is itself deleted.
    const Json received = Json::array({
        collection("CHILD1", "Child of B", "BBBB"),
        collection("AAAA", "A", false),
        collection("ORPHAN", "Parent deleted", "GONE"),
        collection("GONE", "Deleted", false, 1),
        collection("BBBB", "B", false),
        collection("GRAND", "Grandchild", "CHILD1"),
        collection("TRUEDEL", "Deleted too", false, true),
        collection("CHILD2", "Second child of B", "BBBB"),
        collection("NOTDEL", "Deleted 0", false, 0),
        collection("bad/key", "Bad key", false),
        collection("AAAA", "A again", false),
    });
    const auto entries = buildCollectionTree(received);
    // Each collection is followed at once by everything below it, and siblings keep the order of
    // the answer. ORPHAN moves to the top level but still names its parent. Deleted rows and the
    // malformed key are gone, while a deleted value of 0 keeps its row.
    EXPECT_EQ(describe(entries), (QStringList{"AAAA:0:-", "ORPHAN:0:-GONE", "BBBB:0:+", "CHILD1:1:+BBBB",
                                              "GRAND:2:-CHILD1", "CHILD2:1:-BBBB", "NOTDEL:0:-"}));
    EXPECT_EQ(entries[0].name, "A again"); // a repeated key replaces the earlier one in place
    EXPECT_EQ(entries[0].numItems, 3);

    // Of the two booleans only false is accepted, as the mark of a top-level collection.
    for (const Json &parent : {Json(nullptr), Json(true), Json(12)}) {
        Json bad = Json::array({collection("AAAA", "A", parent)});
        // Null stands for a missing field in this loop, so the field is taken out. An explicit
        // null is tried in the next test.
        if (parent.is_null())
            bad[0]["data"].erase("parentCollection");
        EXPECT_THROW(buildCollectionTree(bad), platform::AppError) << parent.dump();
    }
}

TEST_F(ZoteroApiClientTest, FailedCollectionsFetchIsShownAndThrown)
{
    // The parent is sent as an explicit null, which is neither false nor a text.
    const Json bad = Json::array({collection("AAAA", "A", nullptr)});
    server.injectFault(FakeZoteroServer::pathIs(kUserPath + "/collections"), FakeResponse::json(200, bad));
    // The failure goes both ways: the user sees a notification, and the caller still gets the
    // exception.
    EXPECT_THROW(test::run(client.fetchCollections(LibraryRef::personal())), platform::AppError);
    const auto shown = env.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Failed to fetch collections: Exception: Expected a text for parentCollection");
    EXPECT_EQ(shown[0].duration, 5s);
}

TEST_F(ZoteroApiClientTest, GroupWriteAccessRule)
{
    struct Case {
        Json data;
        bool write;
    };
    // With "members" everybody in the group may write. With "admins" the user must be in the list,
    // given either as a number or as text. A missing list, an unknown word or a value of the wrong
    // type means no write access.
    const std::vector<Case> cases{
        {{{"libraryEditing", "members"}}, true},
        {{{"libraryEditing", "admins"}, {"admins", {1, 4754}}}, true},
        {{{"libraryEditing", "admins"}, {"admins", {"4754"}}}, true},
        {{{"libraryEditing", "admins"}, {"admins", {1, 2}}}, false},
        {{{"libraryEditing", "admins"}}, false},
        {{{"libraryEditing", "owner"}}, false},
        {{{"libraryEditing", 1}}, false},
        {Json::object(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(groupWriteAccess(c.data, kUser), c.write) << c.data.dump();
}

TEST_F(ZoteroApiClientTest, FetchesGroupsInPagesWithTheirCollections)
{
    // More than one page of 100, so the group list itself has to be paged.
    for (int i = 1; i <= 104; ++i)
        server.addGroup(QString::number(1000 + i), QStringLiteral("Group %1").arg(i));
    auto group = [](QString id, QString name, QString editing, std::optional<Json> admins,
                    std::optional<Json> deleted) {
        FakeZoteroServer::GroupSeed spec;
        spec.id = std::move(id);
        spec.name = std::move(name);
        spec.libraryEditing = std::move(editing);
        spec.admins = std::move(admins);
        spec.deleted = std::move(deleted);
        return spec;
    };
    server.addGroup(group("2001", QString::fromUtf8("Gruppe Zürich"), "admins", Json::array({4754}), std::nullopt));
    // A deleted value of 1 hides a group, while the boolean true on the next one does not. For
    // collections both of them hide the row.
    server.addGroup(group("2002", "Deleted one", "members", std::nullopt, Json(1)));
    server.addGroup(group("2003", "Deleted as true", "members", std::nullopt, Json(true)));
    // Added raw, since this ID would lead to another path if it were used in an address. The group
    // is left out of the result without failing the others.
    server.addRawGroup(Json{{"id", "20/../x"}, {"data", {{"name", "Bad id"}}}});
    server.addCollection("2001", "Shared");
    // The flag is kept per group under its ID. Only the group that has it may show up in
    // fullySyncedGroupIds.
    test::run(env.preferences.setBool("groupsFullySynced_2001", true));

    const GroupsResult result = test::run(client.fetchGroups());
    // 104 plain groups plus 2001 and 2003. The deleted one and the one with the bad ID are not
    // counted.
    ASSERT_EQ(result.groups.size(), 106u);
    EXPECT_EQ(result.groups.front().id, "1001");
    // Index 104 is the first entry after the 104 plain groups.
    const GroupEntry &zurich = result.groups[104];
    EXPECT_EQ(zurich.id, "2001");
    // Sent as UTF-8 without a charset, read as Latin-1, then repaired.
    EXPECT_EQ(zurich.name, QString::fromUtf8("Gruppe Zürich"));
    EXPECT_EQ(zurich.type, "group");
    EXPECT_TRUE(zurich.write);
    EXPECT_EQ(zurich.numCollections, 1);
    ASSERT_EQ(zurich.collections.size(), 1u);
    EXPECT_EQ(zurich.collections[0].name, "Shared");
    EXPECT_EQ(result.groups[105].id, "2003");
    EXPECT_EQ(result.fullySyncedGroupIds, QStringList{"2001"});

    std::vector<QByteArray> groupTargets;
    for (const QByteArray &target : env.targets()) {
        // Each group also causes a request for its collections. Those have the ID after "/groups",
        // so looking for "/groups?" picks out the list requests alone.
        if (target.contains("/groups?"))
            groupTargets.push_back(target);
    }
    // Compared without sorting, so the two pages also have to be requested in this order.
    EXPECT_EQ(groupTargets, (std::vector<QByteArray>{kUserPath.toLatin1() + "/groups?limit=100&start=0",
                                                     kUserPath.toLatin1() + "/groups?limit=100&start=100"}));
    EXPECT_TRUE(env.shown().empty());
}

TEST_F(ZoteroApiClientTest, OneFailingGroupFailsTheGroups)
{
    server.addGroup("31", "Fine");
    server.addGroup("32", "Broken");
    // The parent is a number, which makes the collections of this one group unreadable.
    server.injectFault(FakeZoteroServer::pathIs("/groups/32/collections"),
                       FakeResponse::json(200, Json::array({collection("AAAA", "A", 5)})));
    EXPECT_THROW(test::run(client.fetchGroups()), platform::AppError);
    QStringList messages;
    for (const auto &shown : env.shown())
        messages.append(shown.message);
    // The same failure is reported twice, first by the collections fetch and then by the groups
    // fetch around it. The group that loaded well does not rescue the result.
    EXPECT_EQ(messages, (QStringList{"Failed to fetch collections: Exception: Expected a text for parentCollection",
                                     "Failed to fetch groups: Exception: Expected a text for parentCollection"}));

    // Now the key the client sends is no longer accepted. A refused group list is empty rather
    // than an exception, as with collections.
    server.setApiKey("another");
    EXPECT_TRUE(test::run(client.fetchGroups()).groups.empty());
}

TEST_F(ZoteroApiClientTest, ReadsItemPagesAsUtf8WithBadBytesReplaced)
{
    const QString title = QString::fromUtf8("Über Käse — 東京");
    server.addParent(FakeZoteroServer::kPersonal, title);
    server.addParent(FakeZoteroServer::kPersonal, "Second");
    // Put in the trash so that it must be missing from the page and from the total of two.
    server.trash(FakeZoteroServer::kPersonal, server.addParent(FakeZoteroServer::kPersonal, "Trashed"));

    const ItemsPage page = test::run(client.fetchItemsPage(LibraryRef::personal(), 0));
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(QString::fromStdString(page.items[0]["data"]["title"].get<std::string>()), title);
    EXPECT_EQ(page.totalResults, 2);
    EXPECT_EQ(page.lastModifiedVersion, QString::number(server.libraryVersion(FakeZoteroServer::kPersonal)));

    const QString path = kUserPath + "/items/";
    // Without a count this answer is used for one request only, so each of the following checks
    // scripts its own.
    server.injectFault(FakeZoteroServer::pathIs(path),
                       FakeResponse::text(200, "[{\"title\":\"caf\xFF\"}]", "application/json"));
    // A byte that is not UTF-8 costs its one character, not the page.
    const ItemsPage repaired = test::run(client.fetchItemsPage(LibraryRef::personal(), 0));
    ASSERT_EQ(repaired.items.size(), 1u);
    EXPECT_EQ(QString::fromStdString(repaired.items[0]["title"].get<std::string>()), QStringLiteral("caf\uFFFD"));
    // Valid JSON of the wrong shape: an object must not pass as an empty page.
    server.injectFault(FakeZoteroServer::pathIs(path), FakeResponse::json(200, Json::object()));
    EXPECT_EQ(failureText([&] { test::run(client.fetchItemsPage(LibraryRef::personal(), 0)); }),
              "Exception: Expected a list of items");
    // Unlike the collections fetch, a bad status throws here and the message names it.
    server.injectFault(FakeZoteroServer::pathIs(path), FakeResponse::text(500, "down"));
    EXPECT_EQ(failureText([&] { test::run(client.fetchItemsPage(LibraryRef::personal(), 0)); }),
              "Exception: Failed to fetch library items: 500");
}

TEST_F(ZoteroApiClientTest, LastModifiedVersionIsNoneOnAnyFailure)
{
    server.addParent(FakeZoteroServer::kPersonal, "One");
    // The single item added above was the first change to the library, which puts it at version 1.
    EXPECT_EQ(test::run(client.fetchLastModifiedVersion(LibraryRef::personal())), "1");
    // An empty group ID throws when an address is built for it directly. Here that failure is
    // swallowed and becomes nullopt.
    EXPECT_EQ(test::run(client.fetchLastModifiedVersion(LibraryRef::group(""))), std::nullopt);
    server.injectFault(FakeZoteroServer::pathStartsWith(kUserPath), FakeResponse::dropped(), -1);
    EXPECT_EQ(test::run(client.fetchLastModifiedVersion(LibraryRef::personal())), std::nullopt);
}

TEST_F(ZoteroApiClientTest, GetWithRetryRetriesOnlyMissingAnswers)
{
    const QUrl url = client.itemsUrl(LibraryRef::personal());
    const auto match = FakeZoteroServer::pathIs(kUserPath + "/items/");
    // A cut-off body is a failure Qt does not silently re-send.
    const auto cut = FakeResponse::droppedMidBody("[1,2,3,4]", 3);

    // A status of 500 is still an answer, so it is returned at once and there is no pause.
    server.injectFault(match, FakeResponse::text(500, "broken"));
    EXPECT_EQ(test::run(client.getWithRetry(url)).status, 500);
    EXPECT_TRUE(env.sleeper.waits.empty());

    // Two broken answers use up two attempts, and the third gets the normal page. The pause grows
    // from one second to two.
    server.injectFault(match, cut, 2);
    EXPECT_EQ(test::run(client.getWithRetry(url)).status, 200);
    EXPECT_EQ(env.sleeper.waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));

    env.sleeper.waits.clear();
    // All three attempts fail now. There are still only two pauses, because nothing follows the
    // last attempt.
    server.injectFault(match, cut, 3);
    // Has to exist before the request runs, or the log line counted below would be missed.
    platform::DebugLogCapture log;
    EXPECT_THROW(test::run(client.getWithRetry(url)), platform::HttpTransportError);
    EXPECT_EQ(env.sleeper.waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
    EXPECT_EQ(log.count("Request failed after 3 attempts"), 1);
}

TEST_F(ZoteroApiClientTest, WaitsOutRateLimits)
{
    const QString path = kUserPath + "/items/";
    const QUrl url = client.itemsUrl(LibraryRef::personal());
    struct Case {
        const char *name;
        std::vector<FakeResponse> answers;
        int status;
        std::vector<std::chrono::milliseconds> waits;
    };
    // A Retry-After header sets the pause, and without one it is one second and then two. After
    // the third attempt the busy answer itself is returned instead of an exception, so callers
    // still have to look at the status.
    const std::vector<Case> cases{
        {"429 with Retry-After", {FakeResponse::text(429, "slow down").withHeader("Retry-After", "7")}, 200, {7s}},
        {"503 twice", {FakeResponse::text(503, "busy"), FakeResponse::text(503, "busy")}, 200, {1s, 2s}},
        {"429 three times",
         {FakeResponse::text(429, "no"), FakeResponse::text(429, "no"), FakeResponse::text(429, "no")},
         429,
         {1s, 2s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sleeper and the fake are shared by all cases, so both records start empty for each
        // one.
        env.sleeper.waits.clear();
        server.http().clearRequests();
        for (const FakeResponse &answer : c.answers)
            server.injectFault(FakeZoteroServer::pathIs(path), answer);
        EXPECT_EQ(test::run(client.get(url)).status, c.status);
        EXPECT_EQ(env.sleeper.waits, c.waits);
        // One request for each scripted answer plus the one that succeeds, but no more than three.
        // One busy answer gives 2, two give 3, and three give 3 as well, because no attempt is
        // left.
        EXPECT_EQ(server.http().requestCount(), std::min<int>(3, static_cast<int>(c.answers.size()) + 1));
    }
}

TEST_F(ZoteroApiClientTest, BackoffPausesTheNextRequest)
{
    const QUrl url = client.itemsUrl(LibraryRef::personal());
    // The header comes with a successful answer: the server is not refusing, it asks for fewer
    // requests from now on.
    server.injectHeader(FakeZoteroServer::pathIs(kUserPath + "/items/"), "Backoff", "5");
    EXPECT_EQ(test::run(client.get(url)).status, 200);
    // The request that brought the header is not delayed, and the wait falls on the one after it.
    EXPECT_TRUE(env.sleeper.waits.empty());
    EXPECT_EQ(test::run(client.get(url)).status, 200);
    EXPECT_EQ(env.sleeper.waits, (std::vector<std::chrono::milliseconds>{5s}));
    EXPECT_EQ(test::run(client.get(url)).status, 200);
    // The pause was used up by the second request, so the third goes out without one.
    EXPECT_EQ(env.sleeper.waits.size(), 1u);
}

// A sleeper whose waits last until they are cancelled.
class UntilCancelledSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        // Nobody completes this one, so a wait started through this method does not end. The test
        // would then fail on its timeout, since only the cancellable form below can be ended by a
        // shutdown.
        platform::Completer<> never;
        auto waiting = never.wait();
        co_await std::move(waiting);
    }
    QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration,
                                       platform::CancellationToken cancellation) override
    {
        // Recorded before it suspends, because the test uses the size of this list to see that the
        // wait has begun.
        waits.push_back(duration);
        platform::Completer<> cancelled;
        // The callback holds its own copy of the completer. The subscription is kept in a local so
        // that it lasts as long as the wait does.
        const auto subscription = cancellation.onCancelled([cancelled]() mutable { cancelled.complete(); });
        auto waiting = cancelled.wait();
        co_await std::move(waiting);
    }
    std::vector<std::chrono::milliseconds> waits;
};

// The shutdown closes the HTTP client: a request waiting out a rate limit,
// a server's back-off or the pause before its retry ends then at once, with
// the closed client's failure, however long the wait was to be.
TEST_F(ZoteroApiClientTest, ClosingTheClientEndsEveryWaitBetweenRequests)
{
    const auto items = FakeZoteroServer::pathIs(kUserPath + "/items/");
    struct Case {
        const char *name;
        FakeResponse answer;
        bool withRetry;
        // Requests answered before the one that waits, and requests in all.
        int before;
        int requests;
    };
    // A rate limit and a retry stop a request that was already sent once. A Backoff stops the
    // request after it, before it is sent, which is why that case has one answered request and
    // still only one in all.
    const Case cases[] = {
        {"a rate limit's Retry-After", FakeResponse::text(429, "slow down").withHeader("Retry-After", "3600"), false, 0,
         1},
        {"a server's Backoff", FakeResponse::json(200, Json::array()).withHeader("Backoff", "3600"), false, 1, 1},
        {"the pause before a retry", FakeResponse::droppedMidBody("[1,2,3,4]", 3), true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.http().clearRequests();
        server.injectFault(items, c.answer);
        // Each case gets its own HTTP client, since closing it is final for the requests made
        // through it and the one in env must stay usable.
        platform::HttpClient http;
        // Declared before the API client that refers to it, so that it is destroyed later.
        UntilCancelledSleeper sleeper;
        ZoteroApiClient waiting{http, env.settings, sleeper, env.preferences, env.notifications};
        waiting.setCredentials(QString::fromLatin1(FakeZoteroServer::kApiKey), kUser);
        const QUrl url = waiting.itemsUrl(LibraryRef::personal());
        for (int i = 0; i < c.before; ++i)
            EXPECT_EQ(test::run(waiting.get(url)).status, 200);

        std::exception_ptr failure;
        bool ended = false;
        // The references live in this lambda and not in the coroutine it starts. It therefore has
        // to be a named local that is still there when the coroutine resumes.
        auto watch = [&](QCoro::Task<platform::HttpResponse> request) -> QCoro::Task<> {
            try {
                co_await std::move(request);
            } catch (...) {
                failure = std::current_exception();
            }
            // Set last, so that failure is already in place when the test sees this flag.
            ended = true;
        };
        auto watching = watch(c.withRetry ? waiting.getWithRetry(url) : waiting.get(url));
        // The close must hit a wait that has begun. Closing earlier would only show that a closed
        // client refuses new requests.
        ASSERT_TRUE(test::waitUntil([&] { return sleeper.waits.size() == 1; }));
        EXPECT_FALSE(ended);

        http.close();
        ASSERT_TRUE(test::waitUntil([&] { return ended; }));
        const QString text = failureText([&] { std::rethrow_exception(failure); });
        EXPECT_TRUE(text.contains(QStringLiteral("cancelled"))) << text.toStdString();
        // The cancelled wait is not followed by another one, and the next check shows that no
        // further request went out either.
        EXPECT_EQ(sleeper.waits.size(), 1u);
        EXPECT_EQ(server.http().requestCount(), c.requests);
    }
}

TEST_F(ZoteroApiClientTest, NeverMoreThanFourRequestsInFlight)
{
    auto gate = std::make_shared<FakeGate>();
    // Every request for this path is answered by an empty page, but not before the gate opens.
    server.injectFault(FakeZoteroServer::pathIs(kUserPath + "/items/"),
                       FakeResponse::json(200, Json::array()).heldBy(gate), -1);
    std::vector<QCoro::Task<ItemsPage>> pages;
    // All ten are started before any of them is awaited, so they really compete for the four
    // places.
    for (int k = 0; k < 10; ++k)
        pages.push_back(client.fetchItemsPage(LibraryRef::personal(), 100 * k));
    ASSERT_TRUE(gate->waitUntilWaiting(4));
    // Gives a fifth request the chance to appear. Without this the next check could pass simply
    // because it looked too early.
    test::settle();
    EXPECT_EQ(server.http().inFlight(), 4);
    // The four in flight and the six waiting make up all ten, so none was dropped or sent early.
    EXPECT_EQ(client.gate().queued(), 6);
    gate->open();
    for (auto &page : pages)
        EXPECT_TRUE(test::run(std::move(page)).items.empty());
    EXPECT_EQ(server.http().requestCount(), 10);
    EXPECT_EQ(server.http().maxConcurrent(), 4);
    // First come, first served: the four sent at once are the first four asked.
    auto starts = startsOf(env.targets());
    // Only the first four are sorted. They were sent together and may arrive in any order among
    // themselves, but none of the later six may be among them.
    std::sort(starts.begin(), starts.begin() + 4);
    EXPECT_EQ(std::vector<QByteArray>(starts.begin(), starts.begin() + 4),
              (std::vector<QByteArray>{"0", "100", "200", "300"}));
}

// A collections page is read keeping only what the tree and the owner's name
// read; every page gives the rows, the owner and the failure that the whole
// parsed answer gives.
TEST(ZoteroAnswerReaders, ACollectionsPageReadsAsTheWholeAnswer)
{
    const auto answer = [](const QByteArray &body) {
        platform::HttpResponse response;
        response.status = 200;
        response.body = body;
        return response;
    };
    // Reduces one way of reading a page to a single text: the owner and then every field of every
    // row, or else the failure message. Two ways of reading agree exactly when these texts are
    // equal.
    const auto outcome = [](const std::function<Json()> &read) {
        QString text;
        const QString failure = failureText([&] {
            const Json page = read();
            const std::optional<QString> owner = collectionsOwnerName(page);
            text = owner.value_or(QStringLiteral("(none)"));
            for (const CollectionEntry &entry : buildCollectionTree(page))
                text += QStringLiteral(" %1/%2/%3/%4/%5/%6")
                            .arg(entry.key, entry.name, entry.parentCollection.value_or(QStringLiteral("-")))
                            .arg(entry.level)
                            .arg(entry.hasChildren)
                            .arg(entry.numItems);
        });
        // The marker means that nothing was thrown, so the collected text counts. After a failure
        // that text may be half filled and is ignored.
        return failure == QStringLiteral("(no failure)") ? text : failure;
    };
    // Fields the tree does not need, entries that are no objects, a repeated name, numbers of
    // unusual form or size, and bodies that are no list or no valid JSON. A reader that skips
    // parts of the answer could treat each of these differently.
    const QByteArray pages[] = {
        R"([{"key":"AAAA2345","version":3,"library":{"type":"user","id":1,"name":"Ann \u00e9"},)"
        R"("links":{"self":{"href":"x"}},"meta":{"numItems":7},)"
        R"("data":{"key":"AAAA2345","name":"Top","parentCollection":false,"relations":{}}},)"
        R"({"key":"BBBB2345","meta":{"numItems":4},"data":{"name":"Child \ud83d\ude00","parentCollection":"AAAA2345"}},)"
        R"({"key":"CCCC2345","data":{"name":"Gone","parentCollection":false,"deleted":1}},)"
        R"({"key":"DDDD2345","data":{"name":"First","name":"Second","parentCollection":false},"meta":{"numItems":-2}},)"
        R"({"key":"EEEE2345","data":{"name":12.50,"parentCollection":false},"meta":{"numItems":100}},)"
        R"(7,"x",null,[1],{"key":"bad/key","data":{"name":"Bad"}}])",
        R"([{"key":"FFFF2345","data":null}])",
        R"([{"key":"AAAA2345","library":"not an object","data":{"name":"A","parentCollection":false}}])",
        R"([{"key":"AAAA2345","data":{"name":"A","parentCollection":true}}])",
        R"([{"key":"AAAA2345","meta":{"numItems":"4"},"data":{"parentCollection":false}}])",
        R"([{"key":"AAAA2345","meta":{"numItems":1e2},"data":{"parentCollection":false}}])",
        R"([{"key":"AAAA2345","meta":{"numItems":123456789012345678901234567890},"data":{"parentCollection":false}}])",
        R"([{"key":"AAAA2345","data":{"name":"Aÿþ","parentCollection":false}}])",
        R"({"key":"AAAA2345"})",
        R"([{"key":"AAAA2345"},])",
        R"([{"key":"AAAA2345"}] trailing)",
        R"([])",
        "",
    };
    for (const QByteArray &body : pages) {
        const platform::HttpResponse response = answer(body);
        const QString whole = outcome([&] {
            Json page = parseUtf8Json(response);
            // The general parser accepts any JSON value, so the check for a list is added here
            // with the message that the page reader gives.
            if (!page.is_array())
                throw platform::AppError(QStringLiteral("Expected a list of collections"));
            return page;
        });
        EXPECT_EQ(outcome([&] { return readCollectionsPage(response); }), whole) << body.toStdString();
    }
    // The loop only shows that both ways agree, so the first page is also compared with fixed
    // text. The second of two names wins, 12.50 is written as 12.5, a negative count is kept and
    // the deleted row is missing.
    EXPECT_EQ(outcome([&] { return readCollectionsPage(answer(pages[0])); }),
              QStringLiteral("Ann \u00e9 AAAA2345/Top/-/0/1/7 BBBB2345/Child \U0001F600/AAAA2345/1/0/4 "
                             "DDDD2345/Second/-/0/0/-2 EEEE2345/12.5/-/0/0/100"));
}

// A hostile answer nested a hundred thousand levels deep used to overflow the
// stack where the value was next copied or written (a group's entry, an
// item's tags); every reader now refuses it.
TEST(ZoteroAnswerReaders, RefuseAnswersNestedTooDeeply)
{
    // Opening and closing brackets match, so the text is valid JSON and its depth is the only
    // reason to refuse it.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    const auto answer = [](const QByteArray &body) {
        platform::HttpResponse response;
        response.status = 200;
        response.body = body;
        return response;
    };
    // The deep value sits in a different field for each reader, sometimes in one that the result
    // hardly needs. Skipping a field must not mean skipping the depth check.
    const std::vector<std::pair<const char *, std::function<void()>>> readers = {
        {"items page", [&] { readItemsPage(answer("[{\"data\":{\"key\":\"ABCD2345\",\"tags\":" + deep + "}}]")); }},
        {"collections", [&] { readCollectionsPage(answer("[{\"key\":\"ABCD2345\",\"meta\":" + deep + "}]")); }},
        {"groups", [&] { readGroupsPage(answer("[{\"id\":1,\"data\":{\"name\":" + deep + "}}]")); }},
        {"key listing", [&] { readVersionKeys(answer("{\"ABCD2345\":" + deep + "}")); }},
        {"deleted", [&] { readDeletedKeys(answer("{\"tags\":" + deep + "}")); }},
        {"full text", [&] { readFullTextContent(answer("{\"content\":\"x\",\"pages\":" + deep + "}")); }},
    };
    // All readers give the same message, so the limit does not depend on which answer was being
    // read.
    for (const auto &[name, read] : readers)
        EXPECT_EQ(failureText(read), QStringLiteral("Exception: The answer is nested too deeply")) << name;

    // Real answers nest a few levels; far more than that still reads.
    const QByteArray nested = QByteArray(200, '[') + QByteArray(200, ']');
    // The name is a list 200 levels deep. It has to get through the reader and also through being
    // written as text, which is where depth costs stack.
    const GroupEntry entry = groupEntryOf(
        readGroupsPage(answer("[{\"id\":1,\"data\":{\"name\":" + nested + "}}]")).front(), QStringLiteral("1"), kUser);
    EXPECT_TRUE(entry.name.startsWith(QStringLiteral("[[")));
}
