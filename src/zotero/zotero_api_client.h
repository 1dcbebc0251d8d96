// SPDX-License-Identifier: MIT
#pragma once

#include <zotero/repair_utf8.h>
#include <zotero/zotero_ids.h>
#include <zotero/zotero_request_gate.h>

#include <storage/notification_manager.h>
#include <storage/preferences_store.h>

#include <platform/async.h>
#include <platform/deployment_settings.h>
#include <platform/http_client.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace folvia::zotero {

// One collection as the sidebar shows it (a row of the flattened tree).
struct CollectionEntry {
    QString key;
    QString name;                            // repaired
    std::optional<QString> parentCollection; // none for a top-level collection
    int level = 0;                           // depth in the tree, 0 for a root
    bool hasChildren = false;
    qint64 numItems = 0;

    bool operator==(const CollectionEntry &) const = default;
};

// One group library the user belongs to.
struct GroupEntry {
    QString id;
    QString name; // repaired
    QString type = QStringLiteral("group");
    std::vector<CollectionEntry> collections; // flattened tree
    qint64 numCollections = 0;
    bool write = false; // the user may edit the group library

    bool operator==(const GroupEntry &) const = default;
};

// A library: the personal one (users/{userId}) or a group (groups/{groupId}).
struct LibraryRef {
    std::optional<QString> groupId;

    static LibraryRef personal() { return {}; }
    static LibraryRef group(QString id) { return LibraryRef{std::move(id)}; }
    bool isGroup() const { return groupId.has_value(); }
    // The group id the index rows carry: "" for the personal library.
    QString rowGroupId() const { return groupId.value_or(QString()); }
};

// One page of items (at most 100).
struct ItemsPage {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::optional<qint64> totalResults;         // the Total-Results header
    std::optional<QString> lastModifiedVersion; // the Last-Modified-Version header, as received
};

struct GroupsResult {
    std::vector<GroupEntry> groups;
    // Ids of the listed groups whose full indexing has finished once, in the
    // order of the groups; the caller appends them to its own list.
    QStringList fullySyncedGroupIds;
};

// The whether-the-user-may-edit rule of a group: "members" edit; "admins"
// edit only when the user id is among data.admins; nobody else.
bool groupWriteAccess(const nlohmann::ordered_json &groupData, const QString &userId);

// The service's collection objects as the flattened tree: deleted ones
// dropped (data.deleted 1 or true), children under their parents whatever
// the order received, a collection whose parent is missing as a root, then
// pre-order with siblings in the order received. A parentCollection that is
// neither false nor a text throws platform::AppError; a collection whose key
// is not a valid key is skipped with a debug line.
std::vector<CollectionEntry> buildCollectionTree(const nlohmann::ordered_json &collections);

// The readers of the service's answers, one per kind of answer, each from the
// response as received (status already checked) to what the client keeps.
// Each throws platform::AppError when the body is not of its kind.

// An items page: a UTF-8 JSON list, with Total-Results and
// Last-Modified-Version.
ItemsPage readItemsPage(const platform::HttpResponse &response);

// A collections page: a UTF-8 JSON list.
nlohmann::ordered_json readCollectionsPage(const platform::HttpResponse &response);
// The library.name of the first collection of a page, the user's name on the
// personal library's pages; none when the page has no such text.
std::optional<QString> collectionsOwnerName(const nlohmann::ordered_json &page);

// A groups page: a JSON list decoded by its charset.
nlohmann::ordered_json readGroupsPage(const platform::HttpResponse &response);
// The id of one listed group; none for a deleted group (data.deleted 1) and,
// with a debug line, for an id that is not all digits.
std::optional<QString> listedGroupId(const nlohmann::ordered_json &group);
// The group's entry without its collections: name (repaired) and whether the
// user may edit it.
GroupEntry groupEntryOf(const nlohmann::ordered_json &group, const QString &id, const QString &userId);

// The keys of a format=versions listing (an object of key to version), in
// the order received, unchecked.
QStringList readVersionKeys(const platform::HttpResponse &response);

// The keys of a deleted answer's "items" list (absent: none), unchecked.
QStringList readDeletedKeys(const platform::HttpResponse &response);

// The "content" of a full-text answer (an object); none when absent or null.
std::optional<QString> readFullTextContent(const platform::HttpResponse &response);

// The Zotero Web API v3 client. It keeps the credentials it is given and no
// other state; the library state decides what to do with the answers. Every
// request goes through one ZoteroRequestGate, carries apiHeaders() (plus any
// extra), a 30 s time-out (full texts: 120 s without progress) and follows
// only same-origin redirects. Use it on the event loop's thread.
class ZoteroApiClient {
public:
    static constexpr std::chrono::milliseconds kApiTimeout{30'000};
    static constexpr std::chrono::milliseconds kFullTextInactivityTimeout{120'000};
    // Collections paging stops once more than this many have been fetched.
    static constexpr qsizetype kCollectionsCap = 1000;
    // Collections pages: the largest the service gives, and how many of the
    // pages after the first are asked for at once.
    static constexpr int kCollectionsPageSize = 100;
    static constexpr int kCollectionsPagesAhead = 4;
    static constexpr int kGroupsPageSize = 100;
    static constexpr int kItemsPageSize = 100;

    ZoteroApiClient(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                    platform::Sleeper &sleeper, storage::PreferencesStore &preferences,
                    storage::NotificationManager &notifications);
    ZoteroApiClient(const ZoteroApiClient &) = delete;
    ZoteroApiClient &operator=(const ZoteroApiClient &) = delete;

    // The credentials every later request uses (an empty user id means none).
    void setCredentials(std::optional<QString> apiKey, QString userId);
    const QString &userId() const { return m_userId; }
    const std::optional<QString> &apiKey() const { return m_apiKey; }

    // Zotero-API-Version "3", then Zotero-API-Key (empty when there is none).
    platform::HttpHeaders apiHeaders() const;

    // "users/{userId}" or "groups/{groupId}", each id checked and encoded.
    // Throws platform::AppError "User ID is not set" / "Group ID is not set"
    // when the id is empty, and "User ID is not valid" / "Group ID is not
    // valid" (with a debug line) when it is not all digits.
    QString libraryPath(const LibraryRef &library) const;
    // The API base followed by "/" + libraryPath + suffix (a path that may
    // carry a query, kept as written).
    QUrl libraryUrl(const LibraryRef &library, const QString &suffix) const;

    // .../users/{userId}/items/?format=json and .../groups/{groupId}/items/?format=json.
    QUrl userItemsUrl() const;
    QUrl groupItemsUrl(const QString &groupId) const;
    QUrl itemsUrl(const LibraryRef &library) const;

    // A GET through the gate with apiHeaders() and the extra headers; gives
    // any answer. A request that gets no answer is tried up to three times
    // in all, after waits of 1 s and 2 s; after the third failure the line
    // "Request failed after 3 attempts" is logged and that failure thrown.
    QCoro::Task<platform::HttpResponse> getWithRetry(QUrl url, platform::HttpHeaders extra);
    QCoro::Task<platform::HttpResponse> getWithRetry(QUrl url);

    // A GET through the gate without the transport retries of getWithRetry.
    QCoro::Task<platform::HttpResponse> get(QUrl url, platform::HttpHeaders extra);
    QCoro::Task<platform::HttpResponse> get(QUrl url);

    // True exactly when the credentials are accepted (status 200). A request
    // that fails shows "API Credential Validation Error: " + the failure and
    // gives false.
    QCoro::Task<bool> validateCredentials();

    // The library's collections as the flattened tree, in pages of 100; once
    // the first page has told the total, up to 4 of the later pages are asked
    // for at once, with the result of asking one after another. The personal
    // library's first non-empty page stores zotero_username. A first page
    // with another status than 200 gives an empty list; a later one ends the
    // paging. Any
    // failure shows "Failed to fetch collections: " + the failure (5 s) and
    // is thrown again.
    QCoro::Task<std::vector<CollectionEntry>> fetchCollections(LibraryRef library);

    // The user's groups (paged by 100), deleted ones (data.deleted 1) left
    // out, each with its collections; a first page with another status than
    // 200 gives none. Any failure shows "Failed to fetch groups: " + the
    // failure (5 s) and is thrown again.
    QCoro::Task<GroupsResult> fetchGroups();

    // The preference groupsFullySynced_{groupId}; false when absent.
    QCoro::Task<bool> isGroupFullySynced(QString groupId);

    // The library's Last-Modified-Version header (as received), none when
    // absent or when anything fails.
    QCoro::Task<std::optional<QString>> fetchLastModifiedVersion(LibraryRef library);

    // Items start..start+99 (trashed ones excluded), decoded as UTF-8. Throws
    // "Failed to fetch library items: " + the status for another status than
    // 200, and the failure of a body that is not a UTF-8 JSON array.
    QCoro::Task<ItemsPage> fetchItemsPage(LibraryRef library, int start);

    // The requests of the sync and the item store; each gives the answer for
    // the caller to judge. Those marked "retry" go through getWithRetry.
    // Keys are checked: an invalid one throws platform::AppError.

    // GET /{library}/items with If-Modified-Since-Version (retry).
    QCoro::Task<platform::HttpResponse> fetchChangeProbe(LibraryRef library, QString sinceVersion);
    // GET /{library}/items?since=V&includeTrashed=1&format=versions (retry).
    QCoro::Task<platform::HttpResponse> fetchVersionsSince(LibraryRef library, QString sinceVersion);
    // GET /{library}/items/{itemKey}?format=json (retry). Decode the body
    // with parseUtf8Json, like item pages.
    QCoro::Task<platform::HttpResponse> fetchItem(LibraryRef library, QString itemKey);
    // GET /{library}/items/{itemKey}/fulltext (no retry, 120 s inactivity).
    QCoro::Task<platform::HttpResponse> fetchFullText(LibraryRef library, QString itemKey);
    // GET /{library}/deleted?since=V (no retry).
    QCoro::Task<platform::HttpResponse> fetchDeleted(LibraryRef library, QString sinceVersion);

    ZoteroRequestGate &gate() { return m_gate; }

private:
    struct GroupBuild;
    QCoro::Task<std::vector<CollectionEntry>> fetchCollectionPages(LibraryRef library);
    QUrl collectionsPageUrl(const LibraryRef &library, qint64 start) const;
    QCoro::Task<GroupsResult> fetchGroupPages();
    QCoro::Task<GroupBuild> buildGroupEntry(nlohmann::ordered_json group, QString id);
    QCoro::Task<platform::HttpResponse> sendGet(QUrl url, platform::HttpHeaders extra,
                                                std::chrono::milliseconds timeout, platform::TimeoutMode mode);
    QString checkedKey(const QString &key) const;

    platform::DeploymentSettings m_settings;
    platform::Sleeper *m_sleeper;
    storage::PreferencesStore *m_preferences;
    storage::NotificationManager *m_notifications;
    ZoteroRequestGate m_gate;
    QString m_userId;
    std::optional<QString> m_apiKey;
};

} // namespace folvia::zotero
