// SPDX-License-Identifier: MIT
#include "export_table.h"

#include <platform/debug_log.h>
#include <zotero/zotero_ids.h>

namespace folvia::exporting {

namespace {

const QByteArray kWebLabel = QByteArrayLiteral("Web");
const QByteArray kAppLabel = QByteArrayLiteral("App");

// A link is prefix + item key + suffix; the prefix and suffix depend only
// on the library and the writer, so a table makes them once. Without a valid
// library id there is no link.
struct LinkForm {
    QString prefix;
    QString suffix;
    bool valid = false;
};

QString groupEndingSuffix(bool group, GroupLinkEnding groupEnding)
{
    return group && groupEnding == GroupLinkEnding::slash ? QStringLiteral("/") : QString();
}

LinkForm webLinkForm(const ExportRequest &request, GroupLinkEnding groupEnding)
{
    if (request.isGroup) {
        if (!zotero::isValidZoteroId(request.groupId))
            return {};
        return {request.webLibraryAddress + QStringLiteral("groups/") + zotero::pathSegment(request.groupId) +
                    QStringLiteral("/items/"),
                groupEndingSuffix(true, groupEnding), true};
    }
    QString userPart;
    if (!request.userName.isEmpty())
        userPart = zotero::pathSegment(request.userName);
    else if (zotero::isValidZoteroId(request.userId))
        userPart = QStringLiteral("users/") + zotero::pathSegment(request.userId);
    else
        return {};
    return {request.webLibraryAddress + userPart + QStringLiteral("/items/"), QString(), true};
}

LinkForm appLinkForm(const ExportRequest &request, GroupLinkEnding groupEnding)
{
    if (request.isGroup) {
        if (!zotero::isValidZoteroId(request.groupId))
            return {};
        return {QStringLiteral("zotero://select/groups/") + zotero::pathSegment(request.groupId) +
                    QStringLiteral("/items/"),
                groupEndingSuffix(true, groupEnding), true};
    }
    return {QStringLiteral("zotero://select/library/items/"), QString(), true};
}

QString linkOf(const LinkForm &form, const QString &itemKey)
{
    if (!form.valid || !zotero::isValidZoteroKey(itemKey))
        return QString();
    return form.prefix + zotero::pathSegment(itemKey) + form.suffix;
}

// The same in UTF-8 for a table's rows. A valid key is letters and digits
// only, which percent-encoding leaves as they are.
class LinkBytes {
public:
    explicit LinkBytes(const LinkForm &form)
        : m_valid(form.valid), m_prefix(form.prefix.toUtf8()), m_suffix(form.suffix.toUtf8())
    {
    }

    QByteArray of(const QString &itemKey, const QByteArray &itemKeyBytes) const
    {
        if (!m_valid || !zotero::isValidZoteroKey(itemKey))
            return QByteArray();
        QByteArray link;
        link.reserve(m_prefix.size() + itemKeyBytes.size() + m_suffix.size());
        link += m_prefix;
        link += itemKeyBytes;
        link += m_suffix;
        return link;
    }

private:
    bool m_valid;
    QByteArray m_prefix;
    QByteArray m_suffix;
};

} // namespace

QString webLibraryLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding)
{
    return linkOf(webLinkForm(request, groupEnding), itemKey);
}

QString appLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding)
{
    return linkOf(appLinkForm(request, groupEnding), itemKey);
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
    const LinkBytes webLinks(webLinkForm(request, groupEnding));
    const LinkBytes appLinks(appLinkForm(request, groupEnding));
    qsizetype linksLeftOut = 0;
    auto link = [&](QByteArray address, const QByteArray &label) {
        if (address.isEmpty()) {
            ++linksLeftOut;
            return ExportCell{};
        }
        return ExportCell{std::move(address), label};
    };

    for (const ai::CustomColumn &column : request.columns)
        table.sharedTexts.push_back(column.values.entriesOnly());
    table.rows.reserve(request.items.size());
    for (const storage::ItemRow &item : request.items) {
        std::vector<ExportCell> row;
        row.reserve(static_cast<size_t>(table.columnCount()));
        row.push_back({item.title.value_or(QString()).toUtf8(), {}});
        row.push_back({(item.author.value_or(QString()) + space + item.year.value_or(QString())).toUtf8(), {}});
        const QByteArray itemKey = item.itemKey.toUtf8();
        if (web)
            row.push_back(link(webLinks.of(item.itemKey, itemKey), kWebLabel));
        if (app)
            row.push_back(link(appLinks.of(item.itemKey, itemKey), kAppLabel));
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
