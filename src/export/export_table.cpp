// SPDX-License-Identifier: MIT
#include "export_table.h"

#include <platform/debug_log.h>
#include <zotero/zotero_ids.h>

#include <algorithm>
#include <initializer_list>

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

    // The link in blocks; empty when there is none.
    template <typename Blocks>
    QByteArray of(const QString &itemKey, const QByteArray &itemKeyBytes, Blocks &blocks) const
    {
        if (!m_valid || !zotero::isValidZoteroKey(itemKey))
            return QByteArray();
        return blocks.add({m_prefix, itemKeyBytes, m_suffix});
    }

private:
    bool m_valid;
    QByteArray m_prefix;
    QByteArray m_suffix;
};

// Texts appended to large blocks, each given back as a view of its bytes:
// a table's cells cost a few allocations instead of one each. A block is
// never grown once texts view it.
class TextBlocks {
public:
    explicit TextBlocks(std::vector<QByteArray> &blocks) : m_blocks(blocks) {}

    // The parts one after another as one text; empty parts give an empty text.
    QByteArray add(std::initializer_list<QByteArrayView> parts)
    {
        qsizetype size = 0;
        for (const QByteArrayView part : parts)
            size += part.size();
        if (size == 0)
            return QByteArray();
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlockSize, size));
        }
        QByteArray &block = m_blocks.back();
        const qsizetype at = block.size();
        for (const QByteArrayView part : parts)
            block.append(part);
        return QByteArray::fromRawData(block.constData() + at, size);
    }

private:
    static constexpr qsizetype kBlockSize = 1 << 20;
    std::vector<QByteArray> &m_blocks;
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

    TextBlocks blocks(table.textBlocks);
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
        row.push_back({blocks.add({item.title.value_or(QString()).toUtf8()}), {}});
        // Author + " " + year: the space is there when both are empty too.
        const QByteArray author = item.author.value_or(QString()).toUtf8();
        const QByteArray year = item.year.value_or(QString()).toUtf8();
        row.push_back({blocks.add({author, " ", year}), {}});
        const QByteArray itemKey = item.itemKey.toUtf8();
        if (web)
            row.push_back(link(webLinks.of(item.itemKey, itemKey, blocks), kWebLabel));
        if (app)
            row.push_back(link(appLinks.of(item.itemKey, itemKey, blocks), kAppLabel));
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
