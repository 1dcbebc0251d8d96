// SPDX-License-Identifier: MIT
#include "export_table.h"

#include <platform/debug_log.h>
#include <zotero/zotero_ids.h>

namespace folvia::exporting {

namespace {

const QByteArray kWebLabel = QByteArrayLiteral("Web");
const QByteArray kAppLabel = QByteArrayLiteral("App");

QString itemsSuffix(const QString &itemKey, bool group, GroupLinkEnding groupEnding)
{
    QString suffix = QStringLiteral("/items/") + zotero::pathSegment(itemKey);
    if (group && groupEnding == GroupLinkEnding::slash)
        suffix += u'/';
    return suffix;
}

} // namespace

QString webLibraryLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding)
{
    if (!zotero::isValidZoteroKey(itemKey))
        return QString();
    if (request.isGroup) {
        if (!zotero::isValidZoteroId(request.groupId))
            return QString();
        return request.webLibraryAddress + QStringLiteral("groups/") + zotero::pathSegment(request.groupId) +
               itemsSuffix(itemKey, true, groupEnding);
    }
    QString userPart;
    if (!request.userName.isEmpty())
        userPart = zotero::pathSegment(request.userName);
    else if (zotero::isValidZoteroId(request.userId))
        userPart = QStringLiteral("users/") + zotero::pathSegment(request.userId);
    else
        return QString();
    return request.webLibraryAddress + userPart + itemsSuffix(itemKey, false, groupEnding);
}

QString appLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding)
{
    if (!zotero::isValidZoteroKey(itemKey))
        return QString();
    if (request.isGroup) {
        if (!zotero::isValidZoteroId(request.groupId))
            return QString();
        return QStringLiteral("zotero://select/groups/") + zotero::pathSegment(request.groupId) +
               itemsSuffix(itemKey, true, groupEnding);
    }
    return QStringLiteral("zotero://select/library") + itemsSuffix(itemKey, false, groupEnding);
}

qint64 ExportTable::textBytes() const
{
    qint64 bytes = 0;
    for (const QString &heading : headings)
        bytes += heading.size();
    for (const std::vector<ExportCell> &row : rows) {
        for (const ExportCell &cell : row)
            bytes += cell.text.size() + cell.linkLabel.size();
    }
    return bytes;
}

ExportTable buildExportTable(const ExportRequest &request, GroupLinkEnding groupEnding)
{
    const bool web = request.options.includeWebLinks;
    const bool app = request.options.includeAppLinks;

    ExportTable table;
    table.headings << QStringLiteral("Title") << QStringLiteral("Author");
    if (web)
        table.headings << QStringLiteral("Zotero Web");
    if (app)
        table.headings << QStringLiteral("App Link");
    for (const ai::CustomColumn &column : request.columns)
        table.headings << column.displayName;

    const QString space = QStringLiteral(" ");
    qsizetype linksLeftOut = 0;
    auto link = [&](const QString &address, const QByteArray &label) {
        if (address.isEmpty()) {
            ++linksLeftOut;
            return ExportCell{};
        }
        return ExportCell{address.toUtf8(), label};
    };

    for (const ai::CustomColumn &column : request.columns)
        table.sharedTexts.push_back(column.values.entriesOnly());
    table.rows.reserve(request.items.size());
    for (const storage::ItemRow &item : request.items) {
        std::vector<ExportCell> row;
        row.reserve(static_cast<size_t>(table.columnCount()));
        row.push_back({item.title.value_or(QString()).toUtf8(), {}});
        row.push_back({(item.author.value_or(QString()) + space + item.year.value_or(QString())).toUtf8(), {}});
        if (web)
            row.push_back(link(webLibraryLink(request, item.itemKey, groupEnding), kWebLabel));
        if (app)
            row.push_back(link(appLink(request, item.itemKey, groupEnding), kAppLabel));
        const QByteArray itemKey = item.itemKey.toUtf8();
        for (const ai::CustomColumn &column : request.columns)
            row.push_back({column.values.utf8Value(itemKey), {}});
        table.rows.push_back(std::move(row));
    }
    if (linksLeftOut > 0)
        platform::debugLog(
            QStringLiteral("Export: %1 links left out, their item key or library id is not valid").arg(linksLeftOut));
    return table;
}

} // namespace folvia::exporting
