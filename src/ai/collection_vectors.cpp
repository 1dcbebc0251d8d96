// SPDX-License-Identifier: MIT
#include "collection_vectors.h"

#include "rag_prompt.h"
#include "vector_store_ops.h"

#include <storage/vector_schema.h>
#include <storage/vector_store.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/large_block.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/statement.h>

#include <QtEndian>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>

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
// count sizes the block; it reads no vector and may count rows of other
// groups, so it is an upper bound.
struct KindStatements {
    std::string_view table;
    std::string_view count;
    std::string_view select;
};

constexpr std::array<KindStatements, CollectionVectors::kTypeCount> kKinds{{
    {storage::kAbstractVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_abstract AS v ON v.key >= items.value || '_' "
     "AND v.key < items.value || '`') + (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN "
     "vectors_abstract AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`'))",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_abstract AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_abstract AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`')"},
    {storage::kHighlightsVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_highlights AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`') + (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN "
     "vectors_highlights AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`'))",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_highlights AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_highlights AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`')"},
    {storage::kNotesVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_notes AS v ON v.key >= items.value || '_' "
     "AND v.key < items.value || '`') + (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN "
     "vectors_notes AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || '_' "
     "AND v.key < items.value || '`'))",
     "SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_notes AS v ON v.key >= items.value || '_' AND v.key < items.value || '`' WHERE v.group_id = ?2 "
     "UNION ALL SELECT items.key, v.key, typeof(v.vector), v.vector, v.metadata FROM json_each(?1) AS items CROSS JOIN "
     "vectors_notes AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || '_' "
     "AND v.key < items.value || '`')"},
    {storage::kPdfContentVectorsTable,
     "SELECT (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN vectors_pdf_content AS v ON v.key >= items.value || "
     "'_' AND v.key < items.value || '`') + (SELECT count(*) FROM json_each(?1) AS items CROSS JOIN "
     "vectors_pdf_content AS v ON v.parent_key = items.value WHERE v.group_id = ?2 AND NOT (v.key >= items.value || "
     "'_' AND v.key < items.value || '`'))",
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
QString chunkContentOf(const QByteArray &metadata)
{
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(QString::fromUtf8(metadata).toStdString(), nullptr, false);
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
    QByteArray key;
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
    for (const KindStatements &kind : kKinds) {
        Statement count(c, kind.count);
        count.bindUtf8(1, keysJson).bindUtf8(2, groupText);
        if (count.step())
            total += static_cast<std::size_t>(std::max<qint64>(0, count.int64(0)));
    }
    vectors.reserveBlock(total);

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
            PendingRow entry{item, type, QByteArray(select.blobView(1).data(), qsizetype(select.blobView(1).size())),
                             {}};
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
            const std::string_view metadata = select.blobView(4);
            if (!select.isNull(4))
                entry.row.metadata = QByteArray(metadata.data(), qsizetype(metadata.size()));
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

void CollectionVectors::reserveBlock(std::size_t rows)
{
    m_block.reset();
    if (rows > 0 && m_dimension > 0) {
        // Left uninitialised: every row handed out is written at once. A
        // collection's block runs to a gigabyte.
        void *memory = platform::allocateLargeBlock(rows * m_dimension * sizeof(double));
        m_block.reset(static_cast<double *>(memory));
    }
    m_blockCapacity = m_dimension > 0 ? rows : 0;
    m_blockRows = 0;
}

void CollectionVectors::FreeBlock::operator()(double *block) const
{
    platform::freeLargeBlock(block);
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
    auto reading = database->run([itemKeys, group, dimension](Connection &c) {
        return readAll(c, itemKeys, group, dimension);
    });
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
