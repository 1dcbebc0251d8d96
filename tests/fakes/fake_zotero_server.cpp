// SPDX-License-Identifier: MIT
#include "fake_zotero_server.h"
#include "fake_zotero_pages.h"

#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace folvia::test {

namespace {

using Json = nlohmann::ordered_json;

// Keeps versioned libraries in memory and answers a web API and its OAuth steps from them. Each
// request enters through handle(): an injected fault may answer at once, otherwise a handler
// builds the response, and body replacements, extra headers and holds are then applied. Test-side
// methods change the same libraries, groups and fault lists under m_mutex, while helpers such as
// library(), item() and bump() expect the lock to be held already. The library version ties the
// two sides together: bump() raises it, and answers report it and filter by it.
constexpr const char *kTimestamp = "2024-01-01T00:00:00Z";

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes compact JSON. The replace handler matters for test data with invalid UTF-8: the default
// handler would throw, while this one writes the replacement character.
QByteArray dumpBody(const Json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// An absent parameter and one that is not a number both give none, so a caller's value_or default
// covers both: limit=abc is treated like no limit.
std::optional<qint64> queryInt(const RecordedRequest &request, const QString &name)
{
    const auto value = request.query(name);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qint64 number = value->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

FakeResponse plain(int status, const QByteArray &body)
{
    return FakeResponse::text(status, body, QByteArrayLiteral("text/plain"));
}

// Deterministic filler text of `bytes` ASCII bytes.
QString syntheticText(const QString &key, qsizetype bytes)
{
    // Repeats the words of syntheticFullTextBody. The key decides which of the two builds a text,
    // so a change to the filler belongs in both.
    static const QString words =
        QStringLiteral("the quick survey of related work shows that careful measurement of reading habits matters ");
    QString text;
    text.reserve(bytes);
    text += key + u' ';
    while (text.size() < bytes)
        text += words;
    text.truncate(bytes);
    return text;
}

Json creatorsOrEmpty(const Json &creators)
{
    return creators.is_array() ? creators : Json::array();
}

} // namespace

FakeZoteroServer::FakeZoteroServer()
{
    // The user's own library is stored under the empty id, which is how handleApi and libraryJson
    // tell it from a group.
    m_libraries[QString()].groupId = QString();
    m_http.on(
        FakeHttpServer::kAnyMethod, QStringLiteral("/"),
        [this](const RecordedRequest &request) { return handle(request); }, FakeHttpServer::Match::Prefix);
}

// The handler captured this, so the server is stopped before the members it uses are destroyed.
FakeZoteroServer::~FakeZoteroServer()
{
    m_http.stop();
}

platform::DeploymentSettings FakeZoteroServer::settings() const
{
    platform::DeploymentSettings settings;
    const QString base = m_http.baseUrl().toString();
    settings.zoteroApiBase = base;
    settings.zoteroWebBase = base;
    // The suffix has to agree with the /oauth/ paths that handle() compares with.
    settings.zoteroOAuthBase = base + QStringLiteral("/oauth");
    settings.oauthConsumerKey = QString::fromLatin1(kConsumerKey);
    settings.oauthConsumerSecret = QString::fromLatin1(kConsumerSecret);
    return settings;
}

void FakeZoteroServer::setKeyLibraryAccess(bool access)
{
    std::lock_guard lock(m_mutex);
    m_keyLibraryAccess = access;
}

void FakeZoteroServer::setApiKey(QString key)
{
    std::lock_guard lock(m_mutex);
    m_apiKey = std::move(key);
}

void FakeZoteroServer::setUserId(QString id)
{
    std::lock_guard lock(m_mutex);
    m_userId = std::move(id);
}

// An unknown id throws instead of creating a library as [] on the map would, so a mistyped id in a
// test shows up at once.
FakeZoteroServer::Library &FakeZoteroServer::library(const QString &id)
{
    const auto found = m_libraries.find(id);
    if (found == m_libraries.end())
        throw std::logic_error("no such fake library: " + id.toStdString());
    return found->second;
}

const FakeZoteroServer::Library &FakeZoteroServer::library(const QString &id) const
{
    const auto found = m_libraries.find(id);
    if (found == m_libraries.end())
        throw std::logic_error("no such fake library: " + id.toStdString());
    return found->second;
}

// An item that deleteItem has marked counts as absent here, although it still sits in the vector.
// A trashed item is still found and can be changed.
FakeZoteroServer::Item &FakeZoteroServer::item(Library &library, const QString &key)
{
    const auto found = library.index.constFind(key);
    if (found == library.index.cend() || library.items[*found].removed)
        throw std::logic_error("no such fake item: " + key.toStdString());
    return library.items[*found];
}

// Writes a counter as eight digits in base 33, so the same order of calls gives the same keys in
// every run. The digit for zero is "2", which is also the padding: counter 1 gives 22222223 and
// counter 33 gives 22222232.
QString FakeZoteroServer::nextKey()
{
    // Zotero's key alphabet: digits and capitals without 0, 1 and O.
    static const char alphabet[] = "23456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
    constexpr quint64 base = sizeof(alphabet) - 1;
    quint64 n = ++m_keyCounter;
    QString key(8, u'2');
    for (int i = 7; i >= 0 && n > 0; --i) {
        key[i] = QLatin1Char(alphabet[n % base]);
        n /= base;
    }
    return key;
}

QString FakeZoteroServer::nowText() const
{
    return QString::fromLatin1(kTimestamp);
}

// Raises the library version and stamps the item with it: at version 5, both become 6. The cached
// listing is marked stale too, because the change may have trashed or removed the item.
void FakeZoteroServer::bump(Library &library, Item &item)
{
    item.version = ++library.version;
    library.listedStale = true;
}

// Returns the positions of the items that are neither removed nor trashed, in the order they were
// added, and rebuilds them only after a change. Positions are kept instead of pointers because
// adding to the items vector can move its elements.
const std::vector<std::size_t> &FakeZoteroServer::listed(Library &library)
{
    if (library.listedStale) {
        library.listed.clear();
        for (std::size_t i = 0; i < library.items.size(); ++i) {
            const Item &item = library.items[i];
            if (!item.removed && !item.trashed)
                library.listed.push_back(i);
        }
        library.listedStale = false;
    }
    return library.listed;
}

// ---- Collections and groups ------------------------------------------------

QString FakeZoteroServer::addCollection(const QString &libraryId, const QString &name, std::optional<QString> parentKey,
                                        qint64 numItems)
{
    std::lock_guard lock(m_mutex);
    Library &lib = library(libraryId);
    Collection collection;
    collection.key = nextKey();
    collection.name = name;
    collection.parent = std::move(parentKey);
    collection.numItems = numItems;
    // A new collection uses up a library version as an item does, but the item listing stays
    // valid, so bump() is not involved.
    collection.version = ++lib.version;
    lib.collections.push_back(collection);
    lib.collectionsStale = true;
    return collection.key;
}

void FakeZoteroServer::addRawCollection(const QString &libraryId, nlohmann::ordered_json raw)
{
    std::lock_guard lock(m_mutex);
    Collection collection;
    collection.raw = std::move(raw);
    Library &lib = library(libraryId);
    lib.collections.push_back(std::move(collection));
    // The library version does not change here, so this flag alone makes collectionsAnswer drop
    // the pages it has cached for that version.
    lib.collectionsStale = true;
}

void FakeZoteroServer::addGroup(const GroupSeed &group)
{
    std::lock_guard lock(m_mutex);
    m_groups.push_back(group);
    // A group needs a library as well as its entry in the group list; without it, requests under
    // /groups/ID would get 404.
    m_libraries[group.id].groupId = group.id;
}

void FakeZoteroServer::addGroup(const QString &id, const QString &name, const QString &libraryEditing)
{
    GroupSeed group;
    group.id = id;
    group.name = name;
    group.libraryEditing = libraryEditing;
    // The overload called here takes the lock, so this one must not hold it.
    addGroup(group);
}

// Adds an entry to the group list only. No library is created, so its item paths answer 404 unless
// addLibrary is called for the same id.
void FakeZoteroServer::addRawGroup(nlohmann::ordered_json group)
{
    std::lock_guard lock(m_mutex);
    m_rawGroups.push_back(std::move(group));
}

// The opposite of addRawGroup: the library answers requests but does not appear in the group list,
// and libraryJson gives it an empty name.
void FakeZoteroServer::addLibrary(const QString &groupId)
{
    std::lock_guard lock(m_mutex);
    m_libraries[groupId].groupId = groupId;
}

// ---- Items -----------------------------------------------------------------

QString FakeZoteroServer::addItem(const QString &libraryId, nlohmann::ordered_json data,
                                  std::optional<QString> fullText, qsizetype syntheticBytes)
{
    std::lock_guard lock(m_mutex);
    Library &lib = library(libraryId);
    Item item;
    // Members of the wrong type stay in the data, so odd shapes reach clients.
    const bool ownKey = data.contains("key") && data["key"].is_string();
    item.key = ownKey ? fromUtf8(data["key"].get<std::string>()) : nextKey();
    // appendItemText writes the key and the version itself, so both are taken out of the data
    // here; otherwise they would appear twice in the object. The caller's version number is
    // discarded, and bump() assigns the real one.
    if (ownKey)
        data.erase("key");
    if (data.contains("version") && data["version"].is_number_integer())
        data.erase("version");
    setData(item, data);
    item.fullText = std::move(fullText);
    item.syntheticTextBytes = syntheticBytes;
    // Copied now because item is moved from below, while the key is still needed as the return
    // value.
    const QString key = item.key;
    // The size before the push is the position the new item will get. If a key is added a second
    // time, the index points to the newer item, while the older one stays in the vector and in the
    // listings.
    lib.index.insert(key, lib.items.size());
    lib.items.push_back(std::move(item));
    // Runs on the stored element, since the local item has been moved from by now.
    bump(lib, lib.items.back());
    return key;
}

QString FakeZoteroServer::addParent(const QString &library, const ParentSeed &parent)
{
    Json collections = Json::array();
    for (const QString &key : parent.collections)
        collections.push_back(utf8(key));
    Json data{
        {"itemType", utf8(parent.itemType)},
        {"title", utf8(parent.title)},
        {"creators", creatorsOrEmpty(parent.creators)},
        {"abstractNote", utf8(parent.abstractNote)},
        {"date", utf8(parent.date)},
        {"tags", parent.tags.is_array() ? parent.tags : Json::array()},
        {"collections", std::move(collections)},
        {"relations", Json::object()},
        {"dateAdded", kTimestamp},
        {"dateModified", kTimestamp},
    };
    // No text and a size of -1 mean that /fulltext answers 404 for this item.
    return addItem(library, std::move(data), std::nullopt, -1);
}

QString FakeZoteroServer::addParent(const QString &library, const QString &title)
{
    ParentSeed parent;
    parent.title = title;
    return addParent(library, parent);
}

// The parent key is written as given and not looked up, so a test can also make a note whose
// parent does not exist.
QString FakeZoteroServer::addNote(const QString &library, const QString &parentKey, const QString &html)
{
    Json data{
        {"parentItem", utf8(parentKey)}, {"itemType", "note"},          {"note", utf8(html)},
        {"tags", Json::array()},         {"relations", Json::object()}, {"dateAdded", kTimestamp},
        {"dateModified", kTimestamp},
    };
    return addItem(library, std::move(data), std::nullopt, -1);
}

QString FakeZoteroServer::addPdf(const QString &library, const QString &parentKey, const QString &filename,
                                 std::optional<QString> fullText)
{
    Json data{
        {"parentItem", utf8(parentKey)},
        {"itemType", "attachment"},
        {"linkMode", "imported_file"},
        {"title", utf8(filename)},
        {"accessDate", ""},
        {"url", ""},
        {"note", ""},
        {"contentType", "application/pdf"},
        {"charset", ""},
        {"filename", utf8(filename)},
        {"md5", nullptr},
        {"mtime", nullptr},
        {"tags", Json::array()},
        {"relations", Json::object()},
        {"dateAdded", kTimestamp},
        {"dateModified", kTimestamp},
    };
    return addItem(library, std::move(data), std::move(fullText), -1);
}

QString FakeZoteroServer::addPdfWithSyntheticText(const QString &library, const QString &parentKey,
                                                  const QString &filename, qsizetype bytes)
{
    // Called before the lock is taken, because addPdf ends in addItem, which locks m_mutex itself.
    const QString key = addPdf(library, parentKey, filename, std::nullopt);
    std::lock_guard lock(m_mutex);
    item(this->library(library), key).syntheticTextBytes = bytes;
    return key;
}

QString FakeZoteroServer::addAnnotation(const QString &library, const QString &attachmentKey,
                                        const AnnotationSeed &annotation)
{
    // annotationPosition is a string that holds JSON, not a nested object, so a client has to
    // parse it a second time.
    Json data{
        {"parentItem", utf8(attachmentKey)},
        {"itemType", "annotation"},
        {"annotationType", utf8(annotation.type)},
        {"annotationText", utf8(annotation.text)},
        {"annotationComment", utf8(annotation.comment)},
        {"annotationColor", utf8(annotation.color)},
        {"annotationPageLabel", utf8(annotation.pageLabel)},
        {"annotationSortIndex", "00000|000000|00000"},
        {"annotationPosition", "{\"pageIndex\":0,\"rects\":[[0,0,10,10]]}"},
        {"tags", annotation.tags.is_array() ? annotation.tags : Json::array()},
        {"relations", Json::object()},
        {"dateAdded", kTimestamp},
        {"dateModified", kTimestamp},
    };
    return addItem(library, std::move(data), std::nullopt, -1);
}

// Passes unusual data through, except that addItem still takes out a string "key", which becomes
// the item's key, and an integer "version".
QString FakeZoteroServer::addRawItem(const QString &library, nlohmann::ordered_json data)
{
    return addItem(library, std::move(data), std::nullopt, -1);
}

// The callback works on a parsed copy, so nothing is stored if it throws. It runs with m_mutex
// held and must not call back into methods that lock. The key and version that addItem took out
// are not in the data it sees.
void FakeZoteroServer::updateItem(const QString &libraryId, const QString &key,
                                  const std::function<void(nlohmann::ordered_json &)> &change)
{
    std::lock_guard lock(m_mutex);
    Library &lib = library(libraryId);
    Item &target = item(lib, key);
    nlohmann::ordered_json data = dataOf(target);
    change(data);
    setData(target, data);
    bump(lib, target);
}

void FakeZoteroServer::setFullText(const QString &libraryId, const QString &key, std::optional<QString> text)
{
    std::lock_guard lock(m_mutex);
    Item &target = item(library(libraryId), key);
    target.fullText = std::move(text);
    // Without this, passing no text would bring back generated text instead of a 404. The library
    // version is left alone, so a client that polls with since does not see a new text.
    target.syntheticTextBytes = -1;
}

// Writes the mark into the item's data, and setData derives the trashed flag from it. An
// updateItem call that erases "deleted" therefore restores the item.
void FakeZoteroServer::trash(const QString &libraryId, const QString &key)
{
    std::lock_guard lock(m_mutex);
    Library &lib = library(libraryId);
    Item &target = item(lib, key);
    nlohmann::ordered_json data = dataOf(target);
    data["deleted"] = 1;
    setData(target, data);
    bump(lib, target);
}

void FakeZoteroServer::deleteItem(const QString &libraryId, const QString &key)
{
    std::lock_guard lock(m_mutex);
    Library &lib = library(libraryId);
    Item &target = item(lib, key);
    // The item is only marked, since erasing it would shift the positions that the index holds for
    // the items behind it.
    target.removed = true;
    bump(lib, target);
    // Recorded after bump(), so the entry carries the version of the deletion: if the library goes
    // from 7 to 8, since=7 lists the key and since=8 does not.
    lib.deletedItems.emplace_back(key, lib.version);
}

qint64 FakeZoteroServer::libraryVersion(const QString &libraryId) const
{
    std::lock_guard lock(m_mutex);
    return library(libraryId).version;
}

// Builds the object through the same appendItemText as the HTTP answers and parses the result, so
// a test sees the shape a client gets, before any body replacement. Trashed items are returned as
// well.
std::optional<nlohmann::ordered_json> FakeZoteroServer::itemObject(const QString &libraryId, const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const Library &lib = library(libraryId);
    const auto found = lib.index.constFind(key);
    if (found == lib.index.cend() || lib.items[*found].removed)
        return std::nullopt;
    std::string text;
    appendItemText(text, libraryJson(lib).dump(), lib.items[*found]);
    return nlohmann::ordered_json::parse(text);
}

int FakeZoteroServer::itemCount(const QString &libraryId) const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Item &item : library(libraryId).items) {
        if (!item.removed && !item.trashed)
            ++count;
    }
    return count;
}

// ---- Faults ----------------------------------------------------------------

void FakeZoteroServer::injectFault(Matcher match, FakeResponse response, int times)
{
    std::lock_guard lock(m_mutex);
    // handle() counts times down: 2 answers two matching requests, a negative number goes on until
    // clearFaults(), and 0 never matches.
    m_faults.push_back(Fault{std::move(match), std::move(response), times});
}

void FakeZoteroServer::injectHeader(Matcher match, QByteArray name, QByteArray value, int times)
{
    std::lock_guard lock(m_mutex);
    m_headerFaults.push_back(HeaderFault{std::move(match), std::move(name), std::move(value), times});
}

void FakeZoteroServer::replaceInBodies(QByteArray from, QByteArray to)
{
    std::lock_guard lock(m_mutex);
    m_bodyReplacements.emplace_back(std::move(from), std::move(to));
}

// Ends faults, extra headers and holds. Body replacements are not among them and stay in force.
void FakeZoteroServer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_headerFaults.clear();
    m_holds.clear();
}

void FakeZoteroServer::injectHold(Matcher match, std::shared_ptr<FakeGate> gate, int times)
{
    std::lock_guard lock(m_mutex);
    m_holds.push_back(HoldFault{std::move(match), std::move(gate), times});
}

// The path is captured by copy because the matcher is stored and runs long after this call has
// returned.
FakeZoteroServer::Matcher FakeZoteroServer::pathIs(const QString &path)
{
    return [path](const RecordedRequest &request) { return request.path == path; };
}

FakeZoteroServer::Matcher FakeZoteroServer::pathStartsWith(const QString &prefix)
{
    return [prefix](const RecordedRequest &request) { return request.path.startsWith(prefix); };
}

// A request without the parameter does not match, even when value is empty, because an absent
// optional is unequal to any string.
FakeZoteroServer::Matcher FakeZoteroServer::pathAndQuery(const QString &path, const QString &name, const QString &value)
{
    return [path, name, value](const RecordedRequest &request) {
        return request.path == path && request.query(name) == value;
    };
}

// ---- Answers ---------------------------------------------------------------

FakeResponse FakeZoteroServer::handle(const RecordedRequest &request)
{
    std::lock_guard lock(m_mutex);
    // Faults are tried in the order they were injected, and the first match is the whole answer:
    // it returns before the replacements, headers and holds below.
    for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault) {
        if (fault->times == 0 || !fault->match(request))
            continue;
        // Copied before the erase below, which destroys the fault and the response stored in it.
        FakeResponse response = fault->response;
        if (fault->times > 0 && --fault->times == 0)
            m_faults.erase(fault);
        return response;
    }

    FakeResponse response;
    if (request.path == QStringLiteral("/oauth/request") && request.method == "POST")
        response = handleOAuthRequest(request);
    else if (request.path == QStringLiteral("/oauth/authorize") && request.method == "GET")
        response = handleOAuthAuthorize(request);
    else if (request.path == QStringLiteral("/oauth/access") && request.method == "POST")
        response = handleOAuthAccess(request);
    else if (request.method == "GET")
        response = handleApi(request);
    else
        response = plain(405, "Method not allowed");
    // Replacements run in the order they were added, so a later one also sees the text that an
    // earlier one put in. OAuth answers go through them too.
    for (const auto &[from, to] : m_bodyReplacements)
        response.body.replace(from, to);

    // Unlike faults, each matching entry adds its header. After an erase the iterator already
    // points to the next entry, hence the continue that skips the increment.
    for (auto extra = m_headerFaults.begin(); extra != m_headerFaults.end();) {
        if (extra->times != 0 && extra->match(request)) {
            response.withHeader(extra->name, extra->value);
            if (extra->times > 0 && --extra->times == 0) {
                extra = m_headerFaults.erase(extra);
                continue;
            }
        }
        ++extra;
    }
    // At most one hold applies to a request. The break also keeps the loop from advancing an
    // iterator that the erase has made invalid.
    for (auto hold = m_holds.begin(); hold != m_holds.end(); ++hold) {
        if (hold->times == 0 || !hold->match(request))
            continue;
        response.heldBy(hold->gate);
        if (hold->times > 0 && --hold->times == 0)
            m_holds.erase(hold);
        break;
    }
    return response;
}

FakeResponse FakeZoteroServer::keyAnswer(const RecordedRequest &request) const
{
    // As the service: the key's owner and what the key may do; 403 for a
    // key it does not know.
    if (request.header("Zotero-API-Key").value_or(QByteArray()) != m_apiKey.toUtf8())
        return plain(403, "Invalid key");
    // The access flag changes only what this answer reports about the user's library; handleApi
    // serves the items either way.
    Json access{
        {"user", {{"library", m_keyLibraryAccess}, {"files", m_keyLibraryAccess}, {"notes", m_keyLibraryAccess}}},
        {"groups", {{"all", {{"library", true}, {"write", false}}}}}};
    // An id that is not a number is reported as 0, because toLongLong gives 0 on failure.
    Json body{{"key", utf8(m_apiKey)},
              {"userID", m_userId.toLongLong()},
              {"username", kUsername},
              {"displayName", "Fake Reader"},
              {"access", std::move(access)}};
    return FakeResponse::json(200, body);
}

FakeResponse FakeZoteroServer::handleApi(const RecordedRequest &request)
{
    // Handled ahead of the routing below, which needs three segments, while this path has two.
    // keyAnswer makes its own check of the key.
    if (request.path == QStringLiteral("/keys/current"))
        return keyAnswer(request);
    if (request.header("Zotero-API-Key").value_or(QByteArray()) != m_apiKey.toUtf8())
        return plain(403, "Invalid key");

    // The path is split before it is decoded, so that an encoded slash stays inside its segment.
    QStringList segments;
    for (const QString &segment : request.path.split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    // The shortest valid path is users/ID/collections or one like it; segments[2] below relies on
    // this check.
    if (segments.size() < 3)
        return plain(404, "Not found");

    Library *lib = nullptr;
    if (segments[0] == QStringLiteral("users")) {
        if (segments[1] != m_userId)
            return plain(403, "Forbidden");
        lib = &library(QString());
    } else if (segments[0] == QStringLiteral("groups")) {
        const auto found = m_libraries.find(segments[1]);
        // The empty id belongs to the user's library, so it must not be reachable through a group
        // path.
        if (segments[1].isEmpty() || found == m_libraries.end())
            return plain(404, "Not found");
        lib = &found->second;
    } else {
        return plain(404, "Not found");
    }

    const QString &what = segments[2];
    if (what == QStringLiteral("collections") && segments.size() == 3)
        return collectionsAnswer(*lib, request);
    if (what == QStringLiteral("groups") && segments.size() == 3 && segments[0] == QStringLiteral("users"))
        return groupsAnswer(request);
    if (what == QStringLiteral("deleted") && segments.size() == 3) {
        // Without since, the full list of deletions is returned. The comparison is strict, so a
        // client passes the last version it has seen and gets only what came after it.
        const qint64 since = queryInt(request, QStringLiteral("since")).value_or(0);
        Json keys = Json::array();
        for (const auto &[key, version] : lib->deletedItems) {
            if (version > since)
                keys.push_back(utf8(key));
        }
        Json body{{"collections", Json::array()},
                  {"searches", Json::array()},
                  {"items", std::move(keys)},
                  {"tags", Json::array()},
                  {"settings", Json::array()}};
        return jsonAnswer(*lib, body);
    }
    if (what != QStringLiteral("items"))
        return plain(404, "Not found");
    if (segments.size() == 3)
        return itemsAnswer(*lib, request);

    // Only deleted items give 404 here; a trashed item can still be fetched by its key, although
    // plain listings leave it out.
    const auto found = lib->index.constFind(segments[3]);
    if (found == lib->index.cend() || lib->items[*found].removed)
        return plain(404, "Not found");
    const Item &target = lib->items[*found];
    if (segments.size() == 4) {
        std::string text;
        appendItemText(text, libraryJson(*lib).dump(), target);
        return textAnswer(*lib, QByteArray::fromStdString(text));
    }
    if (segments.size() == 5 && segments[4] == QStringLiteral("fulltext")) {
        // A size of 0 counts as text and gives an empty content; only a negative size means there
        // is none.
        if (!target.fullText && target.syntheticTextBytes < 0)
            return plain(404, "Not found");
        if (!target.fullText) {
            // The quick way works only for keys that need no escaping. With other keys it returns
            // none, and the general way below builds the same kind of body through a JSON value.
            if (auto body = syntheticFullTextBody(target.key, target.syntheticTextBytes))
                return textAnswer(*lib, std::move(*body));
        }
        const QString content =
            target.fullText ? *target.fullText : syntheticText(target.key, target.syntheticTextBytes);
        Json body{{"content", utf8(content)}, {"indexedPages", 1}, {"totalPages", 1}};
        return jsonAnswer(*lib, body);
    }
    return plain(404, "Not found");
}

FakeResponse FakeZoteroServer::jsonAnswer(const Library &library, const nlohmann::ordered_json &body, int status) const
{
    FakeResponse response = textAnswer(library, dumpBody(body));
    response.status = status;
    return response;
}

// Gives the item, collection, group and deletion answers their common headers. The version is read
// as the answer is built, so it matches the state in the body, and a client can send it back as
// since.
FakeResponse FakeZoteroServer::textAnswer(const Library &library, QByteArray body) const
{
    FakeResponse response;
    // The service names no charset; clients must know JSON is UTF-8.
    response.headers = {{"Content-Type", "application/json"},
                        {"Zotero-API-Version", "3"},
                        {"Last-Modified-Version", QByteArray::number(library.version)}};
    response.body = std::move(body);
    return response;
}

FakeResponse FakeZoteroServer::itemsAnswer(Library &library, const RecordedRequest &request)
{
    if (const auto since = request.header("If-Modified-Since-Version")) {
        bool ok = false;
        const qint64 version = since->toLongLong(&ok);
        // With the library at 12, a header of 12 gets an empty 304 and a header of 11 gets the
        // full answer. A header that is not a number is ignored.
        if (ok && library.version <= version) {
            FakeResponse response;
            response.status = 304;
            response.headers = {{"Last-Modified-Version", QByteArray::number(library.version)}};
            return response;
        }
    }
    const QString format = request.query(QStringLiteral("format")).value_or(QStringLiteral("json"));
    const std::optional<qint64> since = queryInt(request, QStringLiteral("since"));
    const bool includeTrashed = request.query(QStringLiteral("includeTrashed")) == QStringLiteral("1");

    // The version must be greater than since, so since=5 leaves out an item at 5. An item trashed
    // after that version shows up only with includeTrashed=1; without it, the item drops out of
    // the answer.
    auto wanted = [&](const Item &item) {
        if (item.removed)
            return false;
        if (!includeTrashed && item.trashed)
            return false;
        return !since || item.version > *since;
    };

    // Start and limit have no effect on this format: the map of keys to versions comes in one
    // answer without Total-Results.
    if (format == QStringLiteral("versions")) {
        Json body = Json::object();
        for (const Item &item : library.items) {
            if (wanted(item))
                body[utf8(item.key)] = item.version;
        }
        return jsonAnswer(library, body);
    }

    std::vector<std::size_t> scanned;
    const std::vector<std::size_t> *candidates = nullptr;
    // The common request, with neither filter, uses the cached positions, so paging through a big
    // library does not scan it for each page. The other cases need a scan, and the pointer lets
    // both share the code below without copying a list.
    if (!since && !includeTrashed) {
        candidates = &listed(library);
    } else {
        for (std::size_t i = 0; i < library.items.size(); ++i) {
            if (wanted(library.items[i]))
                scanned.push_back(i);
        }
        candidates = &scanned;
    }
    const qint64 total = static_cast<qint64>(candidates->size());
    const qint64 start = std::max<qint64>(0, queryInt(request, QStringLiteral("start")).value_or(0));
    // A limit outside the range is moved into it and not refused: 0 becomes 1, and a larger number
    // becomes kMaxPageSize.
    const qint64 limit =
        std::clamp<qint64>(queryInt(request, QStringLiteral("limit")).value_or(kDefaultPageSize), 1, kMaxPageSize);
    // The library object is the same for each item, so it is turned into text once per page.
    const std::string libraryText = libraryJson(library).dump();
    std::string page = "[";
    // With 5 items, start 3 and limit 10, this writes the items at 3 and 4. A start past the end
    // writes none, and the answer is an empty array with the true total.
    for (qint64 i = start; i < std::min(total, start + limit); ++i) {
        if (i > start)
            page += ',';
        appendItemText(page, libraryText, library.items[(*candidates)[static_cast<std::size_t>(i)]]);
    }
    page += ']';
    FakeResponse response = textAnswer(library, QByteArray::fromStdString(page));
    response.withHeader("Total-Results", QByteArray::number(total));
    return response;
}

FakeResponse FakeZoteroServer::collectionsAnswer(Library &library, const RecordedRequest &request)
{
    // A raw collection may lack a usable name; it then counts as an empty one and sorts before the
    // named collections.
    auto nameOf = [](const Collection &collection) {
        if (!collection.raw)
            return collection.name;
        const auto data = collection.raw->find("data");
        if (data == collection.raw->end() || !data->is_object())
            return QString();
        const auto name = data->find("name");
        return name != data->end() && name->is_string() ? fromUtf8(name->get<std::string>()) : QString();
    };
    if (library.collectionsStale) {
        std::vector<QString> names;
        library.collectionsByName.clear();
        library.childCounts.clear();
        for (std::size_t i = 0; i < library.collections.size(); ++i) {
            const Collection &collection = library.collections[i];
            names.push_back(nameOf(collection));
            library.collectionsByName.push_back(i);
            // Raw collections have no parent set here, so they do not add to the child count of
            // another collection.
            if (collection.parent)
                ++library.childCounts[*collection.parent];
        }
        // The stable sort keeps names that differ only in case in the order they were added, so
        // the sequence is the same after each rebuild.
        std::stable_sort(
            library.collectionsByName.begin(), library.collectionsByName.end(),
            [&](std::size_t a, std::size_t b) { return names[a].compare(names[b], Qt::CaseInsensitive) < 0; });
        library.collectionPages.clear();
        library.collectionsStale = false;
    }
    const bool sorted = request.query(QStringLiteral("sort")) == QStringLiteral("title");
    const qint64 total = static_cast<qint64>(library.collections.size());
    const qint64 start = std::max<qint64>(0, queryInt(request, QStringLiteral("start")).value_or(0));
    const qint64 limit =
        std::clamp<qint64>(queryInt(request, QStringLiteral("limit")).value_or(kDefaultPageSize), 1, kMaxPageSize);
    // The version, the order and the range together identify a page. A new entry starts as a null
    // QByteArray, while a built page holds at least "[]", so isNull() tells the two apart even for
    // an empty page.
    QByteArray &body = library.collectionPages[{library.version, sorted, start, limit}];
    if (body.isNull())
        body = collectionsPage(library, sorted, start, limit);
    FakeResponse response = textAnswer(library, body);
    response.withHeader("Total-Results", QByteArray::number(total));
    return response;
}

// Reads collectionsByName and childCounts as they are, so collectionsAnswer has to refresh them
// before it calls this.
QByteArray FakeZoteroServer::collectionsPage(const Library &library, bool sorted, qint64 start, qint64 limit) const
{
    std::vector<const Collection *> ordered;
    if (sorted) {
        for (const std::size_t i : library.collectionsByName)
            ordered.push_back(&library.collections[i]);
    } else {
        for (const Collection &collection : library.collections)
            ordered.push_back(&collection);
    }
    const qint64 total = static_cast<qint64>(ordered.size());
    Json page = Json::array();
    for (qint64 i = start; i < std::min(total, start + limit); ++i) {
        const Collection &collection = *ordered[static_cast<std::size_t>(i)];
        // Sent exactly as the test gave it, without the usual members, but it still takes one
        // place in the page.
        if (collection.raw) {
            page.push_back(*collection.raw);
            continue;
        }
        const qint64 children = library.childCounts.value(collection.key);
        // A collection at the top level has false as its parent, not null or an absent member.
        Json parent = collection.parent ? Json(utf8(*collection.parent)) : Json(false);
        page.push_back(Json{
            {"key", utf8(collection.key)},
            {"version", collection.version},
            {"library", libraryJson(library)},
            {"links", Json::object()},
            {"meta", {{"numCollections", children}, {"numItems", collection.numItems}}},
            {"data",
             {{"key", utf8(collection.key)},
              {"version", collection.version},
              {"name", utf8(collection.name)},
              {"parentCollection", std::move(parent)},
              {"relations", Json::object()}}},
        });
    }
    return dumpBody(page);
}

// Lists the seeded groups first and the raw ones after them, and pages over both together. The
// version header comes from the user's library, because the request is made under the user's path.
FakeResponse FakeZoteroServer::groupsAnswer(const RecordedRequest &request)
{
    std::vector<Json> all;
    for (const GroupSeed &group : m_groups)
        all.push_back(groupJson(group));
    for (const Json &group : m_rawGroups)
        all.push_back(group);
    const qint64 total = static_cast<qint64>(all.size());
    const qint64 start = std::max<qint64>(0, queryInt(request, QStringLiteral("start")).value_or(0));
    const qint64 limit =
        std::clamp<qint64>(queryInt(request, QStringLiteral("limit")).value_or(kDefaultPageSize), 1, kMaxPageSize);
    Json page = Json::array();
    for (qint64 i = start; i < std::min(total, start + limit); ++i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    FakeResponse response = jsonAnswer(library(QString()), page);
    response.withHeader("Total-Results", QByteArray::number(total));
    return response;
}

nlohmann::ordered_json FakeZoteroServer::libraryJson(const Library &library) const
{
    if (library.groupId.isEmpty()) {
        return Json{
            {"type", "user"},
            {"id", m_userId.toLongLong()},
            {"name", kUsername},
            {"links",
             {{"alternate", {{"href", std::string("https://www.zotero.org/") + kUsername}, {"type", "text/html"}}}}}};
    }
    // Stays empty for a library made by addLibrary alone, since no group entry carries its id.
    QString name;
    for (const GroupSeed &group : m_groups) {
        if (group.id == library.groupId)
            name = group.name;
    }
    return Json{
        {"type", "group"}, {"id", library.groupId.toLongLong()}, {"name", utf8(name)}, {"links", Json::object()}};
}

nlohmann::ordered_json FakeZoteroServer::groupJson(const GroupSeed &group) const
{
    Json data{
        {"id", group.id.toLongLong()},
        {"version", 1},
        {"name", utf8(group.name)},
        {"owner", m_userId.toLongLong()},
        {"type", "Private"},
        {"description", ""},
        {"url", ""},
        {"libraryEditing", utf8(group.libraryEditing)},
        {"libraryReading", "all"},
        {"fileEditing", "members"},
    };
    // Written only when set, so a client also meets groups where the two members are absent.
    if (group.admins)
        data["admins"] = *group.admins;
    if (group.deleted)
        data["deleted"] = *group.deleted;
    qint64 numItems = 0;
    if (const auto found = m_libraries.find(group.id); found != m_libraries.end()) {
        // Trashed items are included in this number, unlike in itemCount().
        for (const Item &item : found->second.items)
            numItems += item.removed ? 0 : 1;
    }
    return Json{
        {"id", group.id.toLongLong()},
        {"version", 1},
        {"links", Json::object()},
        {"meta", {{"created", kTimestamp}, {"lastModified", kTimestamp}, {"numItems", numItems}}},
        {"data", std::move(data)},
    };
}

// Keeps the data as text, ready for appendItemText to place behind the key and version without
// parsing it again: {"title":"A"} is stored as "title":"A", and {} as an empty string. The data
// must be an object, because the first and last characters are cut off unseen.
void FakeZoteroServer::setData(Item &item, const nlohmann::ordered_json &data)
{
    const std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Without the enclosing braces.
    item.dataText = text.size() > 2 ? text.substr(1, text.size() - 2) : std::string();
    const auto deleted = data.find("deleted");
    // The number 1 marks an item as trashed; other values, such as the string "1", stay in the
    // data without that effect.
    item.trashed = deleted != data.end() && *deleted == 1;
}

// Undoes setData by putting the braces back; an empty text becomes {} again.
nlohmann::ordered_json FakeZoteroServer::dataOf(const Item &item)
{
    return Json::parse("{" + item.dataText + "}");
}

void FakeZoteroServer::appendItemText(std::string &out, const std::string &libraryText, const Item &item) const
{
    // Goes through a JSON value so that the key is quoted and any special characters in it are
    // escaped.
    const std::string key = Json(utf8(item.key)).dump();
    const std::string version = std::to_string(item.version);
    out += "{\"key\":" + key + ",\"version\":" + version + ",\"library\":" + libraryText +
           ",\"links\":{},\"meta\":{},\"data\":{\"key\":" + key + ",\"version\":" + version;
    // The comma is written only when members follow; with empty data it would leave a trailing
    // comma, which is not valid JSON.
    if (!item.dataText.empty()) {
        out += ',';
        out += item.dataText;
    }
    out += "}}";
}

} // namespace folvia::test
