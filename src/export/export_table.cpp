// SPDX-License-Identifier: MIT
#include "export_table.h"

#include <storage/author_year.h>

#include <platform/debug_log.h>
#include <platform/prefetch.h>
#include <zotero/zotero_ids.h>

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>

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
        QByteArray &block = room(size);
        const qsizetype at = block.size();
        for (const QByteArrayView part : parts)
            block.append(part);
        return QByteArray::fromRawData(block.constData() + at, size);
    }

    // The parts' UTF-8 one after another as one text, encoded straight into
    // the block. A part with a surrogate (paired or not) is encoded by
    // QString::toUtf8, so its bytes are exactly that encoder's.
    QByteArray addUtf8Of(std::initializer_list<QStringView> parts)
    {
        qsizetype units = 0;
        for (const QStringView part : parts)
            units += part.size();
        if (units == 0)
            return QByteArray();
        // A UTF-16 unit outside the surrogates is at most three bytes.
        QByteArray &block = room(units * 3);
        const qsizetype at = block.size();
        block.resize(at + units * 3);
        char *out = block.data() + at;
        for (const QStringView part : parts) {
            out = encodeWithoutSurrogates(part, out);
            if (!out)
                break;
        }
        if (!out) {
            block.resize(at);
            return addEncodedByQt(parts);
        }
        const qsizetype size = out - (block.constData() + at);
        block.resize(at + size);
        if (size == 0)
            return QByteArray();
        return QByteArray::fromRawData(block.constData() + at, size);
    }

private:
    static constexpr qsizetype kBlockSize = 1 << 20;

    // The last block when it has that much room left, else a new one.
    QByteArray &room(qsizetype size)
    {
        if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(std::max(kBlockSize, size));
        }
        return m_blocks.back();
    }

    // The end of the text's UTF-8 written at out; null at a surrogate.
    static char *encodeWithoutSurrogates(QStringView text, char *out)
    {
        for (const QChar character : text) {
            const char16_t unit = character.unicode();
            if (unit < 0x80) {
                *out++ = static_cast<char>(unit);
            } else if (unit < 0x800) {
                *out++ = static_cast<char>(0xC0 | (unit >> 6));
                *out++ = static_cast<char>(0x80 | (unit & 0x3F));
            } else if (QChar::isSurrogate(unit)) {
                return nullptr;
            } else {
                *out++ = static_cast<char>(0xE0 | (unit >> 12));
                *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        return out;
    }

    QByteArray addEncodedByQt(std::initializer_list<QStringView> parts)
    {
        QByteArray whole;
        for (const QStringView part : parts)
            whole += part.toUtf8();
        return add({whole});
    }

    std::vector<QByteArray> &m_blocks;
};

// Item keys are eight letters and digits.
constexpr size_t kShortKeySize = 32;

// The key in UTF-8: a short ASCII key as a view of `room`, without an
// allocation per row; any other key encoded by Qt.
QByteArray keyBytes(const QString &key, std::array<char, kShortKeySize> &room)
{
    if (static_cast<size_t>(key.size()) > room.size())
        return key.toUtf8();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t unit = key.at(i).unicode();
        if (unit >= 0x80)
            return key.toUtf8();
        room[static_cast<size_t>(i)] = static_cast<char>(unit);
    }
    return QByteArray::fromRawData(room.data(), key.size());
}

QStringView textOf(const std::optional<QString> &text)
{
    return text ? QStringView(*text) : QStringView();
}

// How many rows ahead the build asks for the texts it reads: each lives in
// an allocation of its own, and a row's misses would otherwise be waited
// for one after another.
constexpr size_t kRowsAhead = 8;

// Starts fetching what the row `ahead` rows after the current one reads:
// the item's texts, and each column's key where the walk in stored order
// will look.
void prefetchRow(const ExportRequest &request, size_t current, size_t ahead, const std::vector<qsizetype> &nextEntry)
{
    using platform::prefetch;
    const size_t index = current + ahead;
    if (index >= request.items.size())
        return;
    const storage::ItemRow &item = request.items[index];
    prefetch(item.itemKey.constData());
    if (item.title)
        prefetch(item.title->constData());
    if (item.author)
        prefetch(item.author->constData());
    for (size_t c = 0; c < request.columns.size(); ++c) {
        const QList<ai::ColumnValues::Entry> &entries = request.columns[c].values.entries();
        const qsizetype at = nextEntry[c] + static_cast<qsizetype>(ahead);
        if (at < entries.size())
            prefetch(entries.at(at).key.constData());
    }
}

// Tables from this many rows on are built in parts, at most kMostParts.
constexpr size_t kRowsPerPart = 4096;
constexpr size_t kMostParts = 3;

struct BuiltPart {
    std::vector<QByteArray> blocks;
    qsizetype linksLeftOut = 0;
    std::exception_ptr failure;
};

// Builds rows of a table: one cell per heading.
class RowBuilder {
public:
    RowBuilder(const ExportRequest &request, GroupLinkEnding groupEnding, int columnCount)
        : m_request(request), m_webLinks(webLinkForm(request, groupEnding)),
          m_appLinks(appLinkForm(request, groupEnding)), m_columnCount(static_cast<size_t>(columnCount))
    {
    }

    // Rows begin to end into rows, their texts in blocks; gives the number
    // of links left out.
    qsizetype build(size_t begin, size_t end, std::vector<std::vector<ExportCell>> &rows,
                    std::vector<QByteArray> &blockList) const
    {
        const bool web = m_request.options.includeWebLinks;
        const bool app = m_request.options.includeAppLinks;
        TextBlocks blocks(blockList);
        qsizetype linksLeftOut = 0;
        auto link = [&](QByteArray address, const QByteArray &label) {
            if (address.isEmpty()) {
                ++linksLeftOut;
                return ExportCell{};
            }
            return ExportCell{std::move(address), label};
        };
        // Columns are mostly stored in the order of the items: each looks
        // first after the entry it found for the row before, and a part
        // first where its first row would stand.
        std::vector<qsizetype> nextEntry(m_request.columns.size(), static_cast<qsizetype>(begin));
        for (size_t ahead = 0; ahead < kRowsAhead; ++ahead)
            prefetchRow(m_request, begin, ahead, nextEntry);
        for (size_t i = begin; i < end; ++i) {
            const storage::ItemRow &item = m_request.items[i];
            if (i + kRowsAhead < end)
                prefetchRow(m_request, i, kRowsAhead, nextEntry);
            std::vector<ExportCell> &row = rows[i];
            row.reserve(m_columnCount);
            row.push_back({blocks.addUtf8Of({textOf(item.title)}), {}});
            // The space is there when author and year are both empty too.
            const std::array<QStringView, 3> authorYear = storage::authorAndYearParts(item);
            row.push_back({blocks.addUtf8Of({authorYear[0], authorYear[1], authorYear[2]}), {}});
            std::array<char, kShortKeySize> keyRoom;
            const QByteArray itemKey = keyBytes(item.itemKey, keyRoom);
            if (web)
                row.push_back(link(m_webLinks.of(item.itemKey, itemKey, blocks), kWebLabel));
            if (app)
                row.push_back(link(m_appLinks.of(item.itemKey, itemKey, blocks), kAppLabel));
            // The table keeps the columns' texts: the cells view them.
            for (size_t c = 0; c < m_request.columns.size(); ++c) {
                const QByteArrayView text = m_request.columns[c].values.utf8Value(itemKey, nextEntry[c]);
                row.push_back({QByteArray::fromRawData(text.data(), text.size()), {}});
            }
        }
        return linksLeftOut;
    }

private:
    const ExportRequest &m_request;
    const LinkBytes m_webLinks;
    const LinkBytes m_appLinks;
    size_t m_columnCount;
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

    for (const ai::CustomColumn &column : request.columns)
        table.sharedTexts.push_back(column.values.entriesOnly());

    const RowBuilder builder(request, groupEnding, table.columnCount());
    const size_t rowCount = request.items.size();
    table.rows.resize(rowCount);
    // A large table is built in parts on helper threads, each part with its
    // own blocks; the blocks join the table's afterwards, and moving them
    // leaves the bytes the cells view where they are.
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t parts = std::clamp<size_t>(std::min<size_t>(cores, rowCount / kRowsPerPart), 1, kMostParts);
    std::vector<BuiltPart> built(parts);
    std::vector<std::thread> helpers;
    auto buildPart = [&](size_t part) {
        try {
            built[part].linksLeftOut =
                builder.build(rowCount * part / parts, rowCount * (part + 1) / parts, table.rows, built[part].blocks);
        } catch (...) {
            built[part].failure = std::current_exception();
        }
    };
    for (size_t part = 1; part < parts; ++part) {
        // Without a thread this thread builds the part itself.
        try {
            helpers.emplace_back(buildPart, part);
        } catch (const std::system_error &) {
            buildPart(part);
        }
    }
    buildPart(0);
    for (std::thread &helper : helpers)
        helper.join();

    qsizetype linksLeftOut = 0;
    for (BuiltPart &part : built) {
        if (part.failure)
            std::rethrow_exception(part.failure);
        linksLeftOut += part.linksLeftOut;
        std::move(part.blocks.begin(), part.blocks.end(), std::back_inserter(table.textBlocks));
    }
    if (linksLeftOut > 0)
        platform::debugLog(
            QStringLiteral("Export: %1 links left out, their item key or library id is not valid").arg(linksLeftOut));
    return table;
}

} // namespace folvia::exporting
