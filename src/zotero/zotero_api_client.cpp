// SPDX-License-Identifier: MIT
#include "zotero_api_client.h"

#include "zotero_json.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/on_worker.h>
#include <platform/redaction.h>

#include <storage/preference_keys.h>

#include <deque>
#include <memory>

namespace folvia::zotero {

using platform::HttpHeaders;
using platform::HttpRequest;
using platform::HttpResponse;
using storage::NotificationType;

namespace {

// Reads a Zotero user's personal and group libraries over the web API. Each call builds its
// address through libraryUrl, which refuses unusable ids, and sends it through sendGet and the
// shared gate; closing the gate also ends the retries. setCredentials has to come before calls on
// the personal library, since they throw without a user id. Collections pages are asked for ahead
// and groups are built side by side, and both wait for the tasks they started because these use
// the client. The collection and group listings show their failures to the user and then rethrow
// them.
constexpr std::chrono::milliseconds kFetchFailureDuration{5000};

// Reserved characters are encoded too, so a value cannot end its parameter: "1&limit=5" becomes
// "1%26limit%3D5".
QString encodedQueryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// The sleeper, preferences and notifications are held by address and have to outlive the client.
ZoteroApiClient::ZoteroApiClient(platform::HttpClient &http, const platform::DeploymentSettings &settings,
                                 platform::Sleeper &sleeper, storage::PreferencesStore &preferences,
                                 storage::NotificationManager &notifications)
    : m_settings(settings), m_sleeper(&sleeper), m_preferences(&preferences), m_notifications(&notifications),
      m_gate(http, sleeper)
{
}

void ZoteroApiClient::setCredentials(std::optional<QString> apiKey, QString userId)
{
    m_apiKey = std::move(apiKey);
    m_userId = std::move(userId);
    // Registered as a secret as soon as it is set, before a request can carry it.
    if (m_apiKey)
        platform::registerSecret(*m_apiKey);
}

// Built anew for each request, so a changed key counts from the next one on. Without a key the
// header is still sent, with an empty value.
HttpHeaders ZoteroApiClient::apiHeaders() const
{
    return {
        {QByteArrayLiteral("Zotero-API-Version"), QByteArrayLiteral("3")},
        {QByteArrayLiteral("Zotero-API-Key"), m_apiKey.value_or(QString()).toUtf8()},
    };
}

QString ZoteroApiClient::libraryPath(const LibraryRef &library) const
{
    // A group reference with an empty id is an error and does not fall back to the personal
    // library. The ids become part of the path, hence the check before they are used.
    if (library.groupId) {
        const QString &id = *library.groupId;
        if (id.isEmpty())
            throw platform::AppError(QStringLiteral("Group ID is not set"));
        if (!isValidZoteroId(id)) {
            platform::debugLog(QStringLiteral("Refusing a group id that is not all digits: ") +
                               platform::loggedValue(id));
            throw platform::AppError(QStringLiteral("Group ID is not valid"));
        }
        return QStringLiteral("groups/") + pathSegment(id);
    }
    if (m_userId.isEmpty())
        throw platform::AppError(QStringLiteral("User ID is not set"));
    if (!isValidZoteroId(m_userId)) {
        // Unlike the group id above, the refused user id is not written to the log.
        platform::debugLog(QStringLiteral("Refusing a user id that is not all digits"));
        throw platform::AppError(QStringLiteral("User ID is not valid"));
    }
    return QStringLiteral("users/") + pathSegment(m_userId);
}

// The suffix is appended as it stands, so it has to begin with "/" and have its values encoded
// already. Group 123 with "/collections" gives the base address followed by
// "/groups/123/collections". Errors from libraryPath pass through to the caller.
QUrl ZoteroApiClient::libraryUrl(const LibraryRef &library, const QString &suffix) const
{
    return QUrl(m_settings.zoteroApiBase + u'/' + libraryPath(library) + suffix);
}

QUrl ZoteroApiClient::userItemsUrl() const
{
    return itemsUrl(LibraryRef::personal());
}

QUrl ZoteroApiClient::groupItemsUrl(const QString &groupId) const
{
    return itemsUrl(LibraryRef::group(groupId));
}

QUrl ZoteroApiClient::itemsUrl(const LibraryRef &library) const
{
    return libraryUrl(library, QStringLiteral("/items/?format=json"));
}

// Returns the key ready for use in a path. An invalid one throws while the address is being built,
// so no request is sent for it.
QString ZoteroApiClient::checkedKey(const QString &key) const
{
    if (!isValidZoteroKey(key)) {
        platform::debugLog(QStringLiteral("Refusing an item key that is not a Zotero key: ") +
                           platform::loggedValue(key));
        throw platform::AppError(QStringLiteral("Item key is not valid"));
    }
    return pathSegment(key);
}

QCoro::Task<HttpResponse> ZoteroApiClient::sendGet(QUrl url, HttpHeaders extra, std::chrono::milliseconds timeout,
                                                   platform::TimeoutMode mode)
{
    HttpRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = std::move(url);
    request.headers = apiHeaders();
    request.headers.append(extra);
    request.timeout = timeout;
    request.timeoutMode = mode;
    // The headers carry the API key, so redirects are followed only within the same origin.
    request.redirects = platform::RedirectPolicy::SameOrigin;
    // The task is a named local and not a temporary inside the co_await expression, for the
    // compiler reason given at the overloads below. The same form recurs throughout this class.
    auto sending = m_gate.send(std::move(request));
    co_return co_await std::move(sending);
}

QCoro::Task<HttpResponse> ZoteroApiClient::get(QUrl url, HttpHeaders extra)
{
    co_return co_await sendGet(std::move(url), std::move(extra), kApiTimeout, platform::TimeoutMode::Total);
}

// Plain functions, not coroutines: the empty header list is built outside
// any co_await expression (g++ 12 destroys such temporaries twice).
QCoro::Task<HttpResponse> ZoteroApiClient::get(QUrl url)
{
    return get(std::move(url), HttpHeaders{});
}

QCoro::Task<HttpResponse> ZoteroApiClient::getWithRetry(QUrl url)
{
    return getWithRetry(std::move(url), HttpHeaders{});
}

QCoro::Task<HttpResponse> ZoteroApiClient::getWithRetry(QUrl url, HttpHeaders extra)
{
    constexpr int kAttempts = 3;
    // Makes at most three attempts, with waits of one and two seconds between them. Only
    // exceptions lead to another attempt: an answer with an error status, such as 500, is returned
    // like any other.
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            // Both arguments are copied, not moved, because a later attempt needs them again.
            co_return co_await get(url, extra);
        } catch (...) {
            // The exception is only stored here, since co_await is not allowed inside a catch
            // block and the wait below needs it.
            failure = std::current_exception();
        }
        // A closed client (the shutdown) fails every attempt alike.
        if (m_gate.isClosed())
            std::rethrow_exception(failure);
        if (attempt >= kAttempts) {
            platform::debugLog(QStringLiteral("Request failed after 3 attempts: "), failure);
            std::rethrow_exception(failure);
        }
        // Tied to the gate's closing, so that a shutdown need not sit out the remaining seconds.
        auto waiting = m_sleeper->sleepUnlessCancelled(std::chrono::seconds(attempt), m_gate.closing());
        co_await std::move(waiting);
    }
}

// False has two causes: an answer other than 200, which is not reported here, and an exception,
// which is shown to the user. A missing or invalid user id belongs to the second, as libraryUrl
// throws inside the try block.
QCoro::Task<bool> ZoteroApiClient::validateCredentials()
{
    std::exception_ptr failure;
    try {
        const QUrl url = libraryUrl(LibraryRef::personal(), QStringLiteral("/collections"));
        const HttpResponse response = co_await get(url);
        co_return response.status == 200;
    } catch (...) {
        failure = std::current_exception();
    }
    m_notifications->show(QStringLiteral("API Credential Validation Error: ") + platform::printable(failure),
                          NotificationType::error);
    co_return false;
}

QCoro::Task<std::vector<CollectionEntry>> ZoteroApiClient::fetchCollections(LibraryRef library)
{
    std::exception_ptr failure;
    try {
        co_return co_await fetchCollectionPages(library);
    } catch (...) {
        failure = std::current_exception();
    }
    m_notifications->show(QStringLiteral("Failed to fetch collections: ") + platform::printable(failure),
                          NotificationType::error, kFetchFailureDuration);
    std::rethrow_exception(failure);
}

QUrl ZoteroApiClient::collectionsPageUrl(const LibraryRef &library, qint64 start) const
{
    return libraryUrl(library, QStringLiteral("/collections?format=json&sort=title&limit=") +
                                   QString::number(kCollectionsPageSize) + QStringLiteral("&start=") +
                                   QString::number(start) + QStringLiteral("&includeTrashed=0"));
}

// The pages are taken in order of start, as one request after another would
// take them: each page's status, length and Total-Results decide whether the
// next one counts. Once the first page has told the total, the pages after
// it are asked for ahead, up to kCollectionsPagesAhead at once, each at the
// start it has if every page before it is full; a page that turns out not to
// start where the pages before it ended is asked again at the right start,
// and whatever was asked beyond the last page that counts is awaited and
// left unused. So the result is the one-at-a-time result, in fewer round
// trips.
QCoro::Task<std::vector<CollectionEntry>> ZoteroApiClient::fetchCollectionPages(LibraryRef library)
{
    // A page as it arrives: the answer, and its collections when its status
    // is 200, parsed on a worker at once (a full page takes a while), so the
    // pages asked ahead are read side by side while the first is taken in.
    struct Page {
        HttpResponse response;
        nlohmann::ordered_json collections;
    };
    // The coroutine reaches the client through the closure, so fetchPage has to outlive each task
    // it started. Settling the queue before leaving the function ensures that.
    auto fetchPage = [this](QUrl url) -> QCoro::Task<Page> {
        Page page;
        auto asking = get(std::move(url));
        page.response = co_await std::move(asking);
        if (page.response.status == 200) {
            // The worker gets its own copy of the response; the one in page is still needed for
            // its status and headers.
            auto parsing = platform::onWorker([body = page.response] { return readCollectionsPage(body); });
            page.collections = co_await std::move(parsing);
        }
        co_return page;
    };
    struct Ahead {
        qint64 start = 0;
        QCoro::Task<Page> page;
    };
    std::deque<Ahead> ahead;
    // Every request asked ahead ends before this returns or throws: none
    // outlives the call.
    auto settle = [](std::deque<Ahead> &pending) -> QCoro::Task<> {
        while (!pending.empty()) {
            Ahead next = std::move(pending.front());
            pending.pop_front();
            try {
                co_await std::move(next.page);
            } catch (...) {
                // Beyond the last page that counts: not asked for by the paging.
            }
        }
    };

    nlohmann::ordered_json fetched = nlohmann::ordered_json::array();
    // Both the number of collections taken so far and the start of the next page that counts.
    qint64 count = 0;
    qint64 stride = 0;    // the length of a full page, from the first page
    qint64 nextAhead = 0; // the start of the next page to ask ahead for
    std::optional<QCoro::Task<>> storingOwner;
    std::exception_ptr failure;
    try {
        for (;;) {
            Page arrived;
            // With 250 collections and full pages of 100, the pages at 100 and 200 may be asked
            // for ahead. If the one at 100 brings only 90, count is 190 and the waiting page at
            // 200 no longer fits: the queue is settled and the page at 190 is fetched.
            if (!ahead.empty() && ahead.front().start == count) {
                Ahead next = std::move(ahead.front());
                ahead.pop_front();
                arrived = co_await std::move(next.page);
            } else {
                auto settling = settle(ahead);
                co_await std::move(settling);
                auto fetching = fetchPage(collectionsPageUrl(library, count));
                arrived = co_await std::move(fetching);
                // Asking ahead starts over from the corrected position; the old value belonged to
                // the discarded pages.
                nextAhead = count;
            }
            const HttpResponse &response = arrived.response;
            // Another status ends the paging without an error. The pages taken before it still
            // make up the result, which is empty if the first page was refused.
            if (response.status != 200)
                break;
            nlohmann::ordered_json &page = arrived.collections;
            // Without the header the total counts as 0, so the paging ends with this page.
            const qint64 total = headerInteger(response, "total-results").value_or(0);
            const auto length = static_cast<qint64>(page.size());
            const bool first = count == 0;
            std::optional<QString> ownerName;
            // Has to be read before the loop below moves the entries out of the page. A group's
            // listing does not name the user, so it is left out.
            if (first && !library.isGroup())
                ownerName = collectionsOwnerName(page);
            for (auto &collection : page)
                fetched.push_back(std::move(collection));
            count += length;
            // The length test stops a server that announces more but sends empty pages. The cap is
            // compared with the next start, so the last page may carry count beyond it.
            const bool more = count < total && length > 0 && count <= kCollectionsCap;

            if (first)
                stride = length;
            nextAhead = std::max(nextAhead, count);
            // more implies that the first page had entries, so stride is above zero and nextAhead
            // moves on with each round.
            while (more && static_cast<int>(ahead.size()) < kCollectionsPagesAhead && nextAhead < total &&
                   nextAhead <= kCollectionsCap) {
                ahead.push_back(Ahead{nextAhead, fetchPage(collectionsPageUrl(library, nextAhead))});
                nextAhead += stride;
            }
            // The owner's name is stored while the other pages come.
            if (ownerName)
                storingOwner.emplace(m_preferences->setString(storage::prefs::kZoteroUsername.key(), *ownerName));
            if (!more)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    auto settling = settle(ahead);
    co_await std::move(settling);
    if (storingOwner) {
        try {
            co_await std::move(*storingOwner);
        } catch (...) {
            // A failure of the paging takes precedence over one from storing the name, but the
            // latter alone also fails the call.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    // Built once from all pages: the listing is sorted by title, so a child can come before its
    // parent or on another page.
    auto building = platform::onWorker([listed = std::move(fetched)] { return buildCollectionTree(listed); });
    co_return co_await std::move(building);
}

// Carries the sync flag beside the entry, because fetchGroupPages reports it in a separate list of
// ids.
struct ZoteroApiClient::GroupBuild {
    GroupEntry entry;
    bool fullySynced = false;
};

QCoro::Task<GroupsResult> ZoteroApiClient::fetchGroups()
{
    std::exception_ptr failure;
    try {
        co_return co_await fetchGroupPages();
    } catch (...) {
        failure = std::current_exception();
    }
    m_notifications->show(QStringLiteral("Failed to fetch groups: ") + platform::printable(failure),
                          NotificationType::error, kFetchFailureDuration);
    std::rethrow_exception(failure);
}

QCoro::Task<GroupsResult> ZoteroApiClient::fetchGroupPages()
{
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    qint64 count = 0;
    bool more = true;
    while (more) {
        const QUrl url =
            libraryUrl(LibraryRef::personal(), QStringLiteral("/groups?limit=") + QString::number(kGroupsPageSize) +
                                                   QStringLiteral("&start=") + QString::number(count));
        const HttpResponse response = co_await get(url);
        if (response.status != 200) {
            // A refused later page ends the listing with the groups found so far; a refused first
            // page gives an empty result, not an error.
            if (count > 0)
                break;
            co_return GroupsResult{};
        }
        nlohmann::ordered_json page = readGroupsPage(response);
        const qint64 total = headerInteger(response, "total-results").value_or(0);
        const auto length = static_cast<qint64>(page.size());
        for (auto &group : page)
            listed.push_back(std::move(group));
        count += length;
        // The next start is the number of entries received, not a multiple of the page size, so a
        // short page leaves no gap. An empty page ends the loop whatever the total says.
        more = count < total && length > 0;
    }

    // Every entry starts at once (the tasks are eager); the first failure in
    // time is the one reported, after all of them have ended.
    auto firstFailure = std::make_shared<std::exception_ptr>();
    // Captures nothing: the arguments live in the coroutine's own frame, so the task does not
    // depend on the closure or on listed. Exceptions become nullopt, which lets the loop below
    // await each task without being cut short by one of them.
    auto guardedBuild = [](ZoteroApiClient *client, nlohmann::ordered_json group, QString id,
                           std::shared_ptr<std::exception_ptr> failure) -> QCoro::Task<std::optional<GroupBuild>> {
        try {
            co_return co_await client->buildGroupEntry(std::move(group), std::move(id));
        } catch (...) {
            if (!*failure)
                *failure = std::current_exception();
        }
        co_return std::nullopt;
    };

    std::vector<QCoro::Task<std::optional<GroupBuild>>> building;
    for (const auto &group : listed) {
        if (std::optional<QString> id = listedGroupId(group))
            building.push_back(guardedBuild(this, group, std::move(*id), firstFailure));
    }

    GroupsResult result;
    // Awaited in the order of the listing, so the groups keep that order however their requests
    // finish.
    for (auto &task : building) {
        std::optional<GroupBuild> built = co_await std::move(task);
        if (!built)
            continue;
        if (built->fullySynced)
            result.fullySyncedGroupIds.append(built->entry.id);
        result.groups.push_back(std::move(built->entry));
    }
    // One failed group fails the whole call, and the groups already built are dropped.
    if (*firstFailure)
        std::rethrow_exception(*firstFailure);
    co_return result;
}

QCoro::Task<ZoteroApiClient::GroupBuild> ZoteroApiClient::buildGroupEntry(nlohmann::ordered_json group, QString id)
{
    GroupBuild built;
    built.fullySynced = co_await isGroupFullySynced(id);
    LibraryRef library = LibraryRef::group(id);
    std::vector<CollectionEntry> collections = co_await fetchCollections(std::move(library));

    built.entry = groupEntryOf(group, id, m_userId);
    // Taken before the vector is moved away in the next line.
    built.entry.numCollections = static_cast<qint64>(collections.size());
    built.entry.collections = std::move(collections);
    co_return built;
}

QCoro::Task<bool> ZoteroApiClient::isGroupFullySynced(QString groupId)
{
    QString key = storage::prefs::kGroupsFullySynced.with(groupId);
    const std::optional<bool> stored = co_await m_preferences->getBool(std::move(key));
    // A group without a stored flag counts as not fully synced.
    co_return stored.value_or(false);
}

// Reads only a header, so the body is not parsed. Exceptions, including those for an unusable
// library id, are swallowed: nullopt means that the version is unknown, whether the request failed
// or the header was missing.
QCoro::Task<std::optional<QString>> ZoteroApiClient::fetchLastModifiedVersion(LibraryRef library)
{
    try {
        const QUrl url = itemsUrl(library);
        const HttpResponse response = co_await get(url);
        std::optional<QString> version = headerText(response, "last-modified-version");
        platform::debugLog(QStringLiteral("###### Last Modified Version Response: ") +
                           platform::loggedValue(version.value_or(QStringLiteral("null"))));
        co_return version;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<ItemsPage> ZoteroApiClient::fetchItemsPage(LibraryRef library, int start)
{
    const QUrl url = libraryUrl(library, QStringLiteral("/items/?format=json&start=") + QString::number(start) +
                                             QStringLiteral("&limit=") + QString::number(kItemsPageSize) +
                                             QStringLiteral("&include=data&includeTrashed=0"));
    platform::debugLog(QStringLiteral("###### Fetching library items from: ") + url.toString());
    const HttpResponse response = co_await get(url);
    // Here another status is an error, unlike in the paging of collections and groups, so a caller
    // cannot mistake a refused page for an empty one.
    if (response.status != 200)
        throw platform::AppError(QStringLiteral("Failed to fetch library items: ") + QString::number(response.status));
    co_return readItemsPage(response);
}

// Hands back the raw response because its status is the answer: 304 says that nothing in the
// library has changed since that version.
QCoro::Task<HttpResponse> ZoteroApiClient::fetchChangeProbe(LibraryRef library, QString sinceVersion)
{
    const QUrl url = libraryUrl(library, QStringLiteral("/items"));
    HttpHeaders extra{{QByteArrayLiteral("If-Modified-Since-Version"), sinceVersion.toUtf8()}};
    co_return co_await getWithRetry(url, std::move(extra));
}

QCoro::Task<HttpResponse> ZoteroApiClient::fetchVersionsSince(LibraryRef library, QString sinceVersion)
{
    // Trashed items are included, so an item moved to the trash since then is listed as changed.
    // The answer is an object of item keys and versions, the form readVersionKeys takes.
    const QUrl url = libraryUrl(library, QStringLiteral("/items?since=") + encodedQueryValue(sinceVersion) +
                                             QStringLiteral("&includeTrashed=1&format=versions"));
    co_return co_await getWithRetry(url);
}

QCoro::Task<HttpResponse> ZoteroApiClient::fetchItem(LibraryRef library, QString itemKey)
{
    // The key is checked outside the retry loop, so an invalid one fails at once and not after
    // three attempts.
    const QUrl url =
        libraryUrl(library, QStringLiteral("/items/") + checkedKey(itemKey) + QStringLiteral("?format=json"));
    co_return co_await getWithRetry(url);
}

QCoro::Task<HttpResponse> ZoteroApiClient::fetchFullText(LibraryRef library, QString itemKey)
{
    const QUrl url = libraryUrl(library, QStringLiteral("/items/") + checkedKey(itemKey) + QStringLiteral("/fulltext"));
    HttpHeaders none;
    // A full text can be long, so the limit applies to silence on the connection and not to the
    // whole transfer. There is a single attempt.
    co_return co_await sendGet(url, std::move(none), kFullTextInactivityTimeout, platform::TimeoutMode::Inactivity);
}

// Sent once, without the retries used for the change probe and the versions. The raw answer has
// the form readDeletedKeys reads.
QCoro::Task<HttpResponse> ZoteroApiClient::fetchDeleted(LibraryRef library, QString sinceVersion)
{
    const QUrl url = libraryUrl(library, QStringLiteral("/deleted?since=") + encodedQueryValue(sinceVersion));
    co_return co_await get(url);
}

} // namespace folvia::zotero
