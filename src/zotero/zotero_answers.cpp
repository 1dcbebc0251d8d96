// SPDX-License-Identifier: MIT
#include "repair_utf8.h"
#include "zotero_api_client.h"
#include "zotero_ids.h"
#include "zotero_json.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

namespace folvia::zotero {

using Json = nlohmann::ordered_json;
using platform::HttpResponse;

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

Json readCollectionsPage(const HttpResponse &response)
{
    Json page = parseUtf8Json(response);
    if (!page.is_array())
        throw platform::AppError(QStringLiteral("Expected a list of collections"));
    return page;
}

std::optional<QString> collectionsOwnerName(const Json &page)
{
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
    if (!items)
        return keys;
    if (!items->is_array())
        throw platform::AppError(QStringLiteral("Field \"items\" is not a list"));
    for (const Json &key : *items) {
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
