// SPDX-License-Identifier: MIT
#include "repair_utf8.h"
#include "zotero_api_client.h"
#include "zotero_ids.h"
#include "zotero_json.h"

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/json_nesting.h>
#include <platform/json_repair.h>

#include <simdjson.h>

#include <algorithm>

namespace folvia::zotero {

using Json = nlohmann::ordered_json;
using platform::HttpResponse;

// Turns the Zotero API's answers into item pages, collection and group lists, key lists and full
// text. Each page or answer reader parses the body, checks the outermost JSON type and throws an
// AppError when it is wrong, so callers can iterate at once. Collections pages first take a
// reduced simdjson pass and fall back to the full parse; the others go straight to the full parse.
// The code here does not test the HTTP status, which is left to the caller.
ItemsPage readItemsPage(const HttpResponse &response)
{
    ItemsPage page;
    page.items = parseUtf8Json(response);
    if (!page.items.is_array())
        throw platform::AppError(QStringLiteral("Expected a list of items"));
    page.totalResults = headerInteger(response, "total-results");
    page.lastModifiedVersion = headerText(response, "last-modified-version");
    return page;
}

namespace {

namespace dom = simdjson::dom;

// A value of simdjson's parse in the form the readers take. Members named
// twice keep the last value, as the full parse does.
Json jsonOf(dom::element value)
{
    // Recurses once per nesting level. quickCollectionsPage turns away texts that nest too deep
    // before it comes here, which keeps the stack bounded.
    switch (value.type()) {
    case dom::element_type::ARRAY: {
        Json list = Json::array();
        for (const dom::element entry : dom::array(value))
            list.push_back(jsonOf(entry));
        return list;
    }
    case dom::element_type::OBJECT: {
        Json object = Json::object();
        // Assigning by name instead of appending makes the later value win: {"a":1,"a":3} ends as
        // {"a":3}.
        for (const dom::key_value_pair member : dom::object(value))
            object[std::string(member.key)] = jsonOf(member.value);
        return object;
    }
    case dom::element_type::INT64: {
        const std::int64_t number = int64_t(value);
        // The full parse keeps a number without a sign as unsigned.
        return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
    }
    // simdjson reports this type for integers above the signed 64-bit range; smaller ones arrive
    // as INT64.
    case dom::element_type::UINT64:
        return Json(uint64_t(value));
    case dom::element_type::DOUBLE:
        return Json(double(value));
    case dom::element_type::STRING:
        // The view points into the parser's memory, which ends with quickCollectionsPage, so the
        // characters are copied.
        return Json(std::string(std::string_view(value)));
    case dom::element_type::BOOL:
        return Json(bool(value));
    case dom::element_type::NULL_VALUE:
        break;
    }
    return Json(nullptr);
}

// The members of object named in `names`, each as jsonOf gives it; any other
// value whole.
Json membersOf(dom::element value, std::initializer_list<std::string_view> names)
{
    // Kept whole so that a member of an unexpected type looks the same to the readers as after the
    // full parse.
    if (value.type() != dom::element_type::OBJECT)
        return jsonOf(value);
    Json object = Json::object();
    for (const dom::key_value_pair member : dom::object(value)) {
        if (std::find(names.begin(), names.end(), member.key) != names.end())
            object[std::string(member.key)] = jsonOf(member.value);
    }
    return object;
}

// A collections page holds a few hundred bytes per collection of which the
// tree and the owner's name read a handful: read by simdjson, and only what
// they read is kept. Empty when simdjson refuses the text: the full parse
// then reads it, and fails as it would have.
std::optional<Json> quickCollectionsPage(const QByteArray &received)
{
    const QByteArray bytes = platform::repairedJson(received);
    // A view into bytes, which therefore has to stay alive and unchanged until the parse is done.
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (platform::jsonNestsDeeperThan(text))
        return std::nullopt;
    // The parser owns the parsed document: root and the elements taken from it are valid only
    // while it lives and parses nothing else.
    dom::parser parser;
    dom::element root;
    // The last argument lets simdjson copy the text into a padded buffer of its own, as it reads
    // past the end of the input. A root that is not a list also goes to the full parse, where the
    // caller's check raises the error.
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS ||
        root.type() != dom::element_type::ARRAY)
        return std::nullopt;
    Json page = Json::array();
    for (const dom::element collection : dom::array(root)) {
        if (collection.type() != dom::element_type::OBJECT) {
            // Entries that are not objects stay in the page. Its length must match what the server
            // sent, because the paging computes the next start from it.
            page.push_back(jsonOf(collection));
            continue;
        }
        Json kept = Json::object();
        for (const dom::key_value_pair member : dom::object(collection)) {
            const std::string_view name = member.key;
            // A reader that needs a further member has to have it added here; otherwise it would
            // find it after the full parse but not after this one.
            if (name == "key")
                kept[std::string(name)] = jsonOf(member.value);
            else if (name == "data")
                kept[std::string(name)] = membersOf(member.value, {"deleted", "name", "parentCollection"});
            else if (name == "meta")
                kept[std::string(name)] = membersOf(member.value, {"numItems"});
            else if (name == "library")
                kept[std::string(name)] = membersOf(member.value, {"name"});
        }
        page.push_back(std::move(kept));
    }
    return page;
}

} // namespace

Json readCollectionsPage(const HttpResponse &response)
{
    if (std::optional<Json> quick = quickCollectionsPage(response.body))
        return std::move(*quick);
    Json page = parseUtf8Json(response);
    if (!page.is_array())
        throw platform::AppError(QStringLiteral("Expected a list of collections"));
    return page;
}

std::optional<QString> collectionsOwnerName(const Json &page)
{
    // An empty page has no front() to look at. The first entry speaks for the page, since a page
    // is requested for a single library.
    if (!page.is_array() || page.empty())
        return std::nullopt;
    const Json *owner = optMember(page.front(), "library");
    return owner ? optText(*owner, "name") : std::nullopt;
}

Json readGroupsPage(const HttpResponse &response)
{
    Json page = parseCharsetJson(response);
    if (!page.is_array())
        throw platform::AppError(QStringLiteral("Expected a list of groups"));
    return page;
}

std::optional<QString> listedGroupId(const Json &group)
{
    // A deleted group is passed over silently, an unusable id with a log line. Neither fails the
    // listing, so the remaining groups are still read.
    const Json *data = optMember(group, "data");
    if (data && isOne(*data, "deleted"))
        return std::nullopt;
    const Json *idValue = optMember(group, "id");
    QString id = idValue ? textForm(*idValue) : QString();
    if (!isValidZoteroId(id)) {
        platform::debugLog(QStringLiteral("Skipping a group whose id is not all digits: ") + platform::loggedValue(id));
        return std::nullopt;
    }
    return id;
}

GroupEntry groupEntryOf(const Json &group, const QString &id, const QString &userId)
{
    // Static, because data may refer to it for the rest of the function. A group without "data"
    // thus gets an empty name, and its write access is decided on an empty object.
    static const Json kNoData = Json::object();
    const Json *dataMember = optMember(group, "data");
    const Json &data = dataMember ? *dataMember : kNoData;
    GroupEntry entry;
    entry.id = id;
    const Json *name = optMember(data, "name");
    entry.name = name ? repairUtf8Text(*name) : QString();
    entry.write = groupWriteAccess(data, userId);
    return entry;
}

QStringList readVersionKeys(const HttpResponse &response)
{
    const Json versions = parseCharsetJson(response);
    if (!versions.is_object())
        throw platform::AppError(QStringLiteral("The item listing is not a JSON object"));
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(versions.size()));
    // Only the member names count: {"ABCD2345": 12} gives "ABCD2345", and the version number is
    // dropped.
    for (const auto &entry : versions.items())
        keys.append(QString::fromStdString(entry.key()));
    return keys;
}

QStringList readDeletedKeys(const HttpResponse &response)
{
    const Json answer = parseCharsetJson(response);
    if (!answer.is_object())
        throw platform::AppError(QStringLiteral("The deleted items answer is not a JSON object"));
    QStringList keys;
    const Json *items = optMember(answer, "items");
    // A missing list means that nothing was deleted, while a list of the wrong type is an error.
    if (!items)
        return keys;
    if (!items->is_array())
        throw platform::AppError(QStringLiteral("Field \"items\" is not a list"));
    for (const Json &key : *items) {
        // One wrong entry rejects the whole answer; a shortened list would look complete to the
        // caller.
        if (!key.is_string())
            throw platform::AppError(QStringLiteral("A deleted item key is not a text"));
        keys.append(QString::fromStdString(key.get<std::string>()));
    }
    return keys;
}

std::optional<QString> readFullTextContent(const HttpResponse &response)
{
    const Json body = parseCharsetJson(response);
    if (!body.is_object())
        throw platform::AppError(QStringLiteral("The full text is not a JSON object"));
    return optText(body, "content");
}

} // namespace folvia::zotero
