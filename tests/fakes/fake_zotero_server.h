// SPDX-License-Identifier: MIT
#pragma once

#include "fake_http_server.h"

#include <platform/deployment_settings.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace folvia::test {

// A Zotero Web API v3 peer (and the OAuth 1.0a endpoints of the web host) on
// 127.0.0.1, answering from an in-memory model that the test fills: the
// user's library and group libraries with collections, groups and items.
//
// A library is named by its group id; "" (kPersonal) is the user's own
// library. Every change to a library's items raises that library's version,
// and the changed item gets the new version, as the service does.
//
// Answers follow the service: JSON as "application/json" without a charset,
// Total-Results and Last-Modified-Version headers, pages by start/limit
// (25 when no limit is sent, at most 100), If-Modified-Since-Version (304),
// since + format=versions, one item, /fulltext (404 when there is none),
// /deleted?since=, /keys/current (the key's user and access), 403 for a
// wrong Zotero-API-Key. The OAuth endpoints check
// the HMAC-SHA1 signature of every call and answer a bad one with 401.
//
// Faults (429 with Retry-After, 503, 500, drops, extra headers such as
// Backoff) are scripted per request with injectFault/injectHeader.
//
// All methods are thread-safe; the server answers on its own threads.
// The key, user id and consumer credentials are test values only.
class FakeZoteroServer {
public:
    static constexpr const char *kApiKey = "FakeZoteroApiKey0123456789";
    static constexpr const char *kUserId = "4754";
    static constexpr const char *kUsername = "fake_reader";
    static constexpr const char *kConsumerKey = "0123456789abcdef0123";
    static constexpr const char *kConsumerSecret = "fedcba9876543210fedc";
    static constexpr const char *kPersonal = "";
    static constexpr int kDefaultPageSize = 25;
    static constexpr int kMaxPageSize = 100;

    using Matcher = std::function<bool(const RecordedRequest &)>;

    FakeZoteroServer();
    // Stops the server first: its threads may still be answering from the model.
    ~FakeZoteroServer();
    FakeZoteroServer(const FakeZoteroServer &) = delete;
    FakeZoteroServer &operator=(const FakeZoteroServer &) = delete;

    FakeHttpServer &http() { return m_http; }
    QUrl baseUrl() const { return m_http.baseUrl(); }
    // Deployment settings whose Zotero addresses point here, with the test
    // consumer credentials.
    platform::DeploymentSettings settings() const;

    void setApiKey(QString key);
    void setUserId(QString id);
    // Whether /keys/current says the key may read the user's library (true
    // unless set).
    void setKeyLibraryAccess(bool access);

    // Collections. A collection goes to the library's list in the order
    // added; pages are sorted by name when the request asks sort=title.
    QString addCollection(const QString &library, const QString &name, std::optional<QString> parentKey = std::nullopt,
                          qint64 numItems = 0);
    // A collection object sent exactly as given (for odd shapes).
    void addRawCollection(const QString &library, nlohmann::ordered_json collection);

    struct GroupSeed {
        QString id = {};
        QString name = {};
        QString libraryEditing = QStringLiteral("members");
        std::optional<nlohmann::ordered_json> admins = std::nullopt;  // data.admins
        std::optional<nlohmann::ordered_json> deleted = std::nullopt; // data.deleted, e.g. 1 or true
    };
    // Adds the group and its (empty) library.
    void addGroup(const GroupSeed &group);
    void addGroup(const QString &id, const QString &name, const QString &libraryEditing = QStringLiteral("members"));
    // A group object sent exactly as given; it has no library of its own.
    void addRawGroup(nlohmann::ordered_json group);
    // An empty group library without a group entry.
    void addLibrary(const QString &groupId);

    // Items. Each returns the new item's key.
    struct ParentSeed {
        QString title = {};
        QString itemType = QStringLiteral("journalArticle");
        QString date = {};
        QString abstractNote = {};
        nlohmann::ordered_json creators = nlohmann::ordered_json::array();
        QStringList collections = {};
        nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    };
    QString addParent(const QString &library, const ParentSeed &parent);
    QString addParent(const QString &library, const QString &title);
    QString addNote(const QString &library, const QString &parentKey, const QString &html);
    // A PDF attachment; with a text, /fulltext answers it.
    QString addPdf(const QString &library, const QString &parentKey, const QString &filename,
                   std::optional<QString> fullText = std::nullopt);
    // A PDF whose full text is made on request: `bytes` bytes of words.
    QString addPdfWithSyntheticText(const QString &library, const QString &parentKey, const QString &filename,
                                    qsizetype bytes);
    struct AnnotationSeed {
        QString text = {};
        QString comment = {};
        QString type = QStringLiteral("highlight");
        QString color = QStringLiteral("#ffd400");
        QString pageLabel = QStringLiteral("1");
        nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    };
    // An annotation; its parent is the attachment.
    QString addAnnotation(const QString &library, const QString &attachmentKey, const AnnotationSeed &annotation);
    // An item whose data object is exactly the given one. A text "key" is
    // the item's key (else one is made); an integer "version" is replaced by
    // the server's; members of other types are sent as they are.
    QString addRawItem(const QString &library, nlohmann::ordered_json data);

    // Changes the item's data (any members), raising its version.
    void updateItem(const QString &library, const QString &key,
                    const std::function<void(nlohmann::ordered_json &data)> &change);
    void setFullText(const QString &library, const QString &key, std::optional<QString> text);
    // Moves the item to the trash (data.deleted 1).
    void trash(const QString &library, const QString &key);
    // Deletes the item for good; /deleted lists it from then on.
    void deleteItem(const QString &library, const QString &key);

    qint64 libraryVersion(const QString &library) const;
    // The item object as a single-item request would give it.
    std::optional<nlohmann::ordered_json> itemObject(const QString &library, const QString &key) const;
    // Items not deleted and not in the trash.
    int itemCount(const QString &library) const;

    // The next `times` requests that match get this response instead of
    // the model's (times < 0: every one). Faults are tried in the order added.
    void injectFault(Matcher match, FakeResponse response, int times = 1);
    // Adds a header to the model's answer of the next `times` matching requests.
    void injectHeader(Matcher match, QByteArray name, QByteArray value, int times = 1);
    // Replaces every `from` in the bodies of the model's answers by `to`,
    // byte for byte: the way to send what no JSON writer writes, such as a
    // malformed UTF-8 byte in a name or an unpaired surrogate escape.
    void replaceInBodies(QByteArray from, QByteArray to);
    // Forgets every injected fault, header and hold still pending.
    void clearFaults();
    // Holds the model's answer to the next `times` matching requests until
    // the gate opens (the answer is made when the request arrives).
    void injectHold(Matcher match, std::shared_ptr<FakeGate> gate, int times = 1);
    static Matcher pathIs(const QString &path);
    static Matcher pathStartsWith(const QString &prefix);
    static Matcher pathAndQuery(const QString &path, const QString &name, const QString &value);

    // OAuth scripting.
    void setCallbackConfirmed(QString value); // "true" unless set
    void setOmitUserId(bool omit);
    // What the user's browser does with the authorisation page: checks it
    // names a known request token and asks for read access, marks the token
    // authorised and gives the verification code shown (none when refused).
    std::optional<QString> approve(const QUrl &authorizeUrl);
    // Calls whose signature (or consumer key) did not check out.
    int rejectedSignatures() const;
    // The request token handed out last.
    QString lastRequestToken() const;

private:
    struct Item {
        QString key;
        qint64 version = 0;
        // The data members as JSON text without the braces (key and version
        // are written in front of them when the item is sent): pages are
        // joined from these texts, which is fast and compact.
        std::string dataText;
        bool trashed = false;
        bool removed = false;
        std::optional<QString> fullText;
        qsizetype syntheticTextBytes = -1;
    };
    struct Collection {
        QString key;
        QString name;
        std::optional<QString> parent;
        qint64 numItems = 0;
        qint64 version = 0;
        std::optional<nlohmann::ordered_json> raw;
    };
    struct Library {
        QString groupId;
        qint64 version = 0;
        std::vector<Item> items;
        QHash<QString, std::size_t> index;
        std::vector<std::size_t> listed; // not removed, not trashed; rebuilt when stale
        bool listedStale = true;
        std::vector<Collection> collections;
        // The collections sorted by name and each one's number of children;
        // rebuilt when stale, so a listing in pages costs one sort.
        std::vector<std::size_t> collectionsByName;
        QHash<QString, qint64> childCounts;
        // Listed pages by (library version, sorted, start, limit), kept
        // until the collections change.
        std::map<std::tuple<qint64, bool, qint64, qint64>, QByteArray> collectionPages;
        bool collectionsStale = true;
        std::vector<std::pair<QString, qint64>> deletedItems;
    };
    struct Fault {
        Matcher match;
        FakeResponse response;
        int times;
    };
    struct HeaderFault {
        Matcher match;
        QByteArray name;
        QByteArray value;
        int times;
    };
    struct HoldFault {
        Matcher match;
        std::shared_ptr<FakeGate> gate;
        int times;
    };
    struct RequestToken {
        QString secret;
        QString verifier;
        bool authorised = false;
    };

    FakeResponse handle(const RecordedRequest &request);
    FakeResponse handleApi(const RecordedRequest &request);
    FakeResponse keyAnswer(const RecordedRequest &request) const;
    FakeResponse handleOAuthRequest(const RecordedRequest &request);
    FakeResponse handleOAuthAuthorize(const RecordedRequest &request);
    FakeResponse handleOAuthAccess(const RecordedRequest &request);
    // The protocol parameters when the signature checks out with these secrets.
    std::optional<std::map<QString, QString>> verifiedOAuth(const RecordedRequest &request, const QString &tokenSecret,
                                                            bool withToken);

    FakeResponse itemsAnswer(Library &library, const RecordedRequest &request);
    FakeResponse collectionsAnswer(Library &library, const RecordedRequest &request);
    QByteArray collectionsPage(const Library &library, bool sorted, qint64 start, qint64 limit) const;
    FakeResponse groupsAnswer(const RecordedRequest &request);
    void appendItemText(std::string &out, const std::string &libraryText, const Item &item) const;
    static void setData(Item &item, const nlohmann::ordered_json &data);
    static nlohmann::ordered_json dataOf(const Item &item);
    nlohmann::ordered_json libraryJson(const Library &library) const;
    nlohmann::ordered_json groupJson(const GroupSeed &group) const;
    FakeResponse jsonAnswer(const Library &library, const nlohmann::ordered_json &body, int status = 200) const;
    FakeResponse textAnswer(const Library &library, QByteArray body) const;

    Library &library(const QString &id);
    const Library &library(const QString &id) const;
    Item &item(Library &library, const QString &key);
    QString addItem(const QString &library, nlohmann::ordered_json data, std::optional<QString> fullText,
                    qsizetype syntheticBytes);
    void bump(Library &library, Item &item);
    const std::vector<std::size_t> &listed(Library &library);
    QString nextKey();
    QString nowText() const;

    FakeHttpServer m_http;
    mutable std::mutex m_mutex;
    QString m_apiKey = QString::fromLatin1(kApiKey);
    QString m_userId = QString::fromLatin1(kUserId);
    bool m_keyLibraryAccess = true;
    std::map<QString, Library> m_libraries;
    std::vector<GroupSeed> m_groups;
    std::vector<nlohmann::ordered_json> m_rawGroups;
    std::vector<Fault> m_faults;
    std::vector<HeaderFault> m_headerFaults;
    std::vector<std::pair<QByteArray, QByteArray>> m_bodyReplacements;
    std::vector<HoldFault> m_holds;
    quint64 m_keyCounter = 0;

    QString m_callbackConfirmed = QStringLiteral("true");
    bool m_omitUserId = false;
    std::map<QString, RequestToken> m_requestTokens;
    QString m_lastRequestToken;
    int m_rejectedSignatures = 0;
    int m_tokenCounter = 0;
};

} // namespace folvia::test
