// SPDX-License-Identifier: MIT
#include "collection_vectors.h"

#include "rag_prompt.h"
#include "vector_store_ops.h"

#include <storage/vector_schema.h>
#include <storage/vector_store.h>

#include <platform/large_block.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/statement.h>

#include <QtEndian>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <malloc.h>
#endif
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace folvia::ai {

using platform::AppError;
using platform::debugLog;
using platform::sqlite::Connection;
using platform::sqlite::Statement;

namespace {

// One query per source kind for the whole list: the item keys go in as one
// bound JSON array, and each row is found as getItemVectors finds it, by the
// item's key range or by its parent key (once per item, also when both
// match). items.key is the item's place in the list. The list leads the
// join: scanning a table instead would read every row's overflow pages. The
// counts size the block: the rows of the key ranges (of any group) and the
// rows of the parent keys, each read from its index alone. A row found both
// ways counts twice, so their sum is an upper bound and the larger of the
// two is about what a library holds: a table row looked up per row to tell
// the two apart would cost as much as reading it.
struct KindStatements {
    std::string_view table;
    std::string_view count;
    std::string_view select;
};

constexpr std::array<KindStatements, CollectionVectors::kTypeCount> kKinds{{
    {storage::kAbstractVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_abstract AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`'), (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_abstract AS v "
     "ON v.parent_key = items.value WHERE v.group_id = ?2)",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_abstract AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_abstract AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`')"},
    {storage::kHighlightsVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_highlights AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`'), (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_highlights AS v "
     "ON v.parent_key = items.value WHERE v.group_id = ?2)",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_highlights AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_highlights AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`')"},
    {storage::kNotesVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_notes AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`'), (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_notes AS v "
     "ON v.parent_key = items.value WHERE v.group_id = ?2)",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_notes AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_notes AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || '_' "
     "AND v.key < items.value || '`')"},
    {storage::kPdfContentVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_pdf_content AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`'), (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_pdf_content AS v "
     "ON v.parent_key = items.value WHERE v.group_id = ?2)",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_pdf_content AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_pdf_content AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`')"},
}};

constexpr std::array<const char16_t *, CollectionVectors::kTypeCount> kTypeNames{kAbstractType, kHighlightsType,
                                                                                 kNotesType, kPdfContentType};

void decodeInto(double *out, std::string_view bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, bytes.data(), bytes.size());
    } else {
        const char *in = bytes.data();
        for (std::size_t i = 0; i < bytes.size() / sizeof(double); ++i) {
            quint64 bits;
            std::memcpy(&bits, in + i * sizeof bits, sizeof bits);
            out[i] = std::bit_cast<double>(qFromLittleEndian(bits));
        }
    }
}

// The same texts as a reading item by item gives.
QString chunkContentOf(std::string_view metadata)
{
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(
        QString::fromUtf8(metadata.data(), qsizetype(metadata.size())).toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw AppError(QStringLiteral("The stored chunk metadata is not a JSON object"));
    const auto found = json.find("chunk_content");
    if (found == json.end() || !found->is_string())
        throw AppError(QStringLiteral("The stored chunk metadata has no chunk_content text"));
    return QString::fromStdString(found->get<std::string>());
}

struct PendingRow {
    std::uint32_t item;
    std::uint8_t type;
    std::string_view key; // held by the collection
    CollectionVectors::Row row;
};

struct DamagedKind {
    std::uint32_t item;
    std::uint8_t type;
    QString error;
};

struct ReadOutcome {
    CollectionVectorsPtr vectors;
    std::vector<DamagedKind> damaged;
};

// Blocks are taken in whole huge pages, left uninitialised. A collection's
// block runs to a gigabyte; in huge pages the kernel faults it in a few
// hundred steps instead of a few hundred thousand.
using platform::kHugePageBytes;
using platform::wholeHugePages;

// The share of a new block one helper maps at a time.
constexpr std::size_t kSlice = std::size_t(32) << 20;

ReadOutcome readAll(Connection &c, const QStringList &itemKeys, const QString &groupId, std::size_t dimension)
{
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const QString &key : itemKeys)
        keys.push_back(key.toStdString());
    const std::string keysJson = keys.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const QByteArray group = groupId.toUtf8();
    const std::string_view groupText(group.constData(), static_cast<std::size_t>(group.size()));

    ReadOutcome outcome;
    outcome.vectors = std::make_shared<CollectionVectors>(itemKeys, groupId, dimension);
    CollectionVectors &vectors = *outcome.vectors;

    std::size_t total = 0;
    std::size_t likely = 0;
    for (const KindStatements &kind : kKinds) {
        Statement count(c, kind.count);
        count.bindUtf8(1, keysJson).bindUtf8(2, groupText);
        if (count.step()) {
            const auto byKey = static_cast<std::size_t>(std::max<qint64>(0, count.int64(0)));
            const auto byParent = static_cast<std::size_t>(std::max<qint64>(0, count.int64(1)));
            total += byKey + byParent;
            likely += std::max(byKey, byParent);
        }
    }
    vectors.reserveBlock(total, likely);

    const std::size_t rowBytes = dimension * sizeof(double);
    std::vector<PendingRow> pending;
    pending.reserve(total);
    std::set<std::pair<std::uint32_t, std::uint8_t>> damaged;
    for (std::uint8_t type = 0; type < kKinds.size(); ++type) {
        Statement select(c, kKinds[type].select);
        select.bindUtf8(1, keysJson).bindUtf8(2, groupText);
        while (select.step()) {
            const qint64 place = select.int64(0);
            if (place < 0 || place >= itemKeys.size())
                continue;
            const auto item = static_cast<std::uint32_t>(place);
            if (damaged.count({item, type}))
                continue;
            const std::string_view storage = select.blobView(2);
            const std::string_view bytes = select.blobView(3);
            QString error;
            if (storage == "integer" || storage == "real")
                error = QStringLiteral("Invalid vector BLOB: not a blob");
            else if (bytes.size() % sizeof(double) != 0)
                error = QStringLiteral("Invalid vector BLOB length: ") + QString::number(bytes.size());
            if (!error.isEmpty()) {
                damaged.insert({item, type});
                outcome.damaged.push_back({item, type, error});
                continue;
            }
            PendingRow entry{item, type, vectors.keepText(select.blobView(1)), {}};
            entry.row.item = item;
            entry.row.type = type;
            if (bytes.size() == rowBytes && vectors.blockRows() < total) {
                entry.row.blockRow = vectors.blockRows();
                decodeInto(vectors.appendBlockRow(), bytes);
            } else {
                Embedding vector(bytes.size() / sizeof(double));
                if (!bytes.empty())
                    decodeInto(vector.data(), bytes);
                entry.row.oddIndex = vectors.appendOdd(std::move(vector));
            }
            if (!select.isNull(4))
                entry.row.metadata = vectors.keepText(select.blobView(4));
            pending.push_back(std::move(entry));
        }
    }

    if (!damaged.empty()) {
        std::erase_if(pending, [&](const PendingRow &p) { return damaged.count({p.item, p.type}) > 0; });
    }
    std::stable_sort(pending.begin(), pending.end(), [](const PendingRow &a, const PendingRow &b) {
        if (a.item != b.item)
            return a.item < b.item;
        if (a.type != b.type)
            return a.type < b.type;
        return a.key < b.key;
    });
    std::vector<CollectionVectors::Row> rows;
    rows.reserve(pending.size());
    for (PendingRow &p : pending)
        rows.push_back(std::move(p.row));
    vectors.setRows(std::move(rows));
    vectors.finishBlock();
    return outcome;
}

} // namespace

QString CollectionVectors::typeName(int type)
{
    return QString::fromUtf16(kTypeNames.at(static_cast<std::size_t>(type)));
}

CollectionVectors::CollectionVectors(QStringList itemKeys, QString groupId, std::size_t dimension)
    : m_itemKeys(std::move(itemKeys)), m_groupId(std::move(groupId)), m_dimension(dimension)
{
}

// The kernel clears each page of a new block when it is first touched, and
// left to the reader that is a good part of a first read. Helpers map the
// pages ahead of it, slice by slice in turn, without writing to them: the
// reader may be filling rows of the same slice.
struct CollectionVectors::Populating {
    std::vector<std::thread> helpers;
    Populating() = default;
    Populating(const Populating &) = delete;
    Populating &operator=(const Populating &) = delete;
    ~Populating()
    {
        for (std::thread &helper : helpers)
            helper.join();
    }
};

void CollectionVectors::reserveBlock(std::size_t rows, std::size_t likelyRows)
{
    m_populating.reset();
    m_block.reset();
    if (rows > 0 && m_dimension > 0) {
        const std::size_t bytes = wholeHugePages(rows * m_dimension * sizeof(double));
        m_block.reset(static_cast<double *>(platform::allocateLargeBlock(bytes)));
#ifdef MADV_POPULATE_WRITE
        // Pages past the likely rows are left to the reader: most often it
        // never reaches them.
        const std::size_t likelyBytes = wholeHugePages(std::min(rows, likelyRows) * m_dimension * sizeof(double));
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t helpers = std::min<std::size_t>({3, cores > 1 ? cores - 1 : 0, likelyBytes / kSlice});
        if (helpers > 0) {
            auto populating = std::make_shared<Populating>();
            char *memory = reinterpret_cast<char *>(m_block.get());
            for (std::size_t first = 0; first < helpers; ++first) {
                auto populate = [memory, likelyBytes, first, helpers] {
                    for (std::size_t at = first * kSlice; at < likelyBytes; at += helpers * kSlice) {
                        // Older kernels do not know the advice: the reader then faults alone.
                        if (madvise(memory + at, std::min(kSlice, likelyBytes - at), MADV_POPULATE_WRITE) != 0 &&
                            errno == EINVAL)
                            return;
                    }
                };
                // Without a thread the reader faults those slices itself.
                try {
                    populating->helpers.emplace_back(populate);
                } catch (const std::system_error &) {
                    break;
                }
            }
            m_populating = std::move(populating);
        }
#endif
    }
    m_blockCapacity = m_dimension > 0 ? rows : 0;
    m_blockRows = 0;
}

void CollectionVectors::finishBlock()
{
    m_populating.reset();
}

void CollectionVectors::FreeBlock::operator()(void *block) const
{
    platform::freeLargeBlock(block);
}

std::string_view CollectionVectors::keepText(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.size() > m_textsLeft) {
        // Pieces grow from one huge page: a small collection stays small.
        constexpr std::size_t kLargestPiece = std::size_t(32) << 20;
        const std::size_t grown = std::min(kLargestPiece, kHugePageBytes << std::min<std::size_t>(m_texts.size(), 4));
        const std::size_t bytes = wholeHugePages(std::max(grown, text.size()));
        m_texts.emplace_back(static_cast<char *>(platform::allocateLargeBlock(bytes)));
        m_textsAt = m_texts.back().get();
        m_textsLeft = bytes;
    }
    char *kept = m_textsAt;
    std::memcpy(kept, text.data(), text.size());
    m_textsAt += text.size();
    m_textsLeft -= text.size();
    return {kept, text.size()};
}

double *CollectionVectors::appendBlockRow()
{
    Q_ASSERT(m_blockRows < m_blockCapacity);
    return m_block.get() + (m_blockRows++) * m_dimension;
}

std::size_t CollectionVectors::appendOdd(Embedding vector)
{
    m_odd.push_back(std::move(vector));
    return m_odd.size() - 1;
}

void CollectionVectors::setRows(std::vector<Row> rows)
{
    m_rows = std::move(rows);
    const auto items = static_cast<std::size_t>(m_itemKeys.size());
    m_itemStart.assign(items + 1, m_rows.size());
    for (std::size_t i = m_rows.size(); i-- > 0;)
        m_itemStart[m_rows[i].item] = i;
    // Items without rows start where the next item starts.
    for (std::size_t i = items; i-- > 0;)
        m_itemStart[i] = std::min(m_itemStart[i], m_itemStart[i + 1]);
    m_checks.assign(items, ItemCheck{});
    m_contents.assign(m_rows.size(), QString());
}

std::optional<QString> CollectionVectors::chunkContent(std::size_t row, std::exception_ptr *error) const
{
    const std::lock_guard lock(m_checkLock);
    const std::uint32_t item = m_rows.at(row).item;
    const std::size_t start = m_itemStart[item];
    const std::size_t offset = row - start;
    ItemCheck &check = m_checks[item];
    while (!check.failed && check.readable <= offset) {
        const std::size_t at = start + check.readable;
        try {
            m_contents[at] = chunkContentOf(m_rows[at].metadata);
            ++check.readable;
        } catch (...) {
            check.failed = true;
            check.error = std::current_exception();
        }
    }
    if (offset < check.readable)
        return m_contents[row];
    if (error)
        *error = check.error;
    return std::nullopt;
}

QCoro::Task<CollectionVectorsPtr> VectorStoreOps::readCollectionVectors(QStringList itemKeys, QString groupId,
                                                                        std::size_t dimension)
{
    const QString group = groupId.isNull() ? QString(QLatin1StringView("")) : groupId;
    auto opening = m_store->getDatabase();
    auto database = co_await std::move(opening);
    auto reading =
        database->run([itemKeys, group, dimension](Connection &c) { return readAll(c, itemKeys, group, dimension); });
    ReadOutcome outcome = co_await std::move(reading);
    for (const DamagedKind &kind : outcome.damaged) {
        debugLog(QStringLiteral("Error getting vectors for item ") + itemKeys.at(static_cast<qsizetype>(kind.item)) +
                     QStringLiteral(": "),
                 std::make_exception_ptr(AppError(kind.error)));
    }
    co_return outcome.vectors;
}

quint64 VectorStoreOps::changeCount() const
{
    return m_store->changeCount();
}

} // namespace folvia::ai
