// SPDX-License-Identifier: MIT
#include "vector_store_ops.h"

#include <storage/index_database.h>
#include <storage/index_schema.h>
#include <storage/notification_manager.h>
#include <storage/vector_schema.h>
#include <storage/vector_store.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/connection.h>
#include <platform/sqlite/statement.h>
#include <platform/text.h>

#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace folvia::ai {

using platform::AppError;
using platform::debugLog;
using platform::sqlite::Connection;
using platform::sqlite::SqlRow;
using platform::sqlite::SqlValue;
using platform::sqlite::Statement;

// Stores, looks up and deletes embedding vectors in four SQLite tables, and tells whether an
// item's sources have vectors. A content type is turned into a position in kTables, which supplies
// the statement that a lambda then runs on a database connection. Saving and the deletions without
// a Locked suffix take the store's lock and announce the change when they end; the Locked ones
// rely on a caller holding that lock. Lookups log a failure and answer as if nothing were stored,
// whereas saving and deleting pass it on. Deleting an item also consults the index database and
// removes its row there last.
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == sizeof(quint64),
              "vector blobs hold IEEE 754 doubles of 8 bytes");

namespace {

// The statements of one vector table. Keys of an item are the range
// [item + "_", item + "`"): "`" follows "_" in byte order, and a range on the
// primary key neither widens for "%" or "_" in a key (as LIKE would) nor
// scans the table.
struct TableStatements {
    std::string_view name;
    std::string_view insert;
    std::string_view exists;
    std::string_view selectVector;
    std::string_view selectItemRows;
    std::string_view deleteRangeInGroup;
    std::string_view deleteRange;
};

// SQLite cannot bind a table name as a parameter, so each table has its statements spelled out.
// The position in this array is the table number used by kTypeNames and kAbstractTable. Column
// order matters too: insertEntries binds and getItemVectors reads by position, and the row query
// returns group_id before content_type while the insert takes them the other way round.
constexpr std::array<TableStatements, 4> kTables{{
    {storage::kPdfContentVectorsTable,
     "INSERT OR REPLACE INTO vectors_pdf_content (key, vector, metadata, parent_key, content_type, group_id) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT 1 FROM vectors_pdf_content WHERE parent_key = ? AND content_type = ? AND group_id = ? LIMIT 1",
     "SELECT vector FROM vectors_pdf_content WHERE key = ? AND group_id = ?",
     "SELECT key, vector, metadata, parent_key, group_id, content_type FROM vectors_pdf_content "
     "WHERE ((key >= ? AND key < ?) OR parent_key = ?) AND group_id = ?",
     "DELETE FROM vectors_pdf_content WHERE key >= ? AND key < ? AND group_id = ?",
     "DELETE FROM vectors_pdf_content WHERE key >= ? AND key < ?"},
    {storage::kHighlightsVectorsTable,
     "INSERT OR REPLACE INTO vectors_highlights (key, vector, metadata, parent_key, content_type, group_id) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT 1 FROM vectors_highlights WHERE parent_key = ? AND content_type = ? AND group_id = ? LIMIT 1",
     "SELECT vector FROM vectors_highlights WHERE key = ? AND group_id = ?",
     "SELECT key, vector, metadata, parent_key, group_id, content_type FROM vectors_highlights "
     "WHERE ((key >= ? AND key < ?) OR parent_key = ?) AND group_id = ?",
     "DELETE FROM vectors_highlights WHERE key >= ? AND key < ? AND group_id = ?",
     "DELETE FROM vectors_highlights WHERE key >= ? AND key < ?"},
    {storage::kNotesVectorsTable,
     "INSERT OR REPLACE INTO vectors_notes (key, vector, metadata, parent_key, content_type, group_id) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT 1 FROM vectors_notes WHERE parent_key = ? AND content_type = ? AND group_id = ? LIMIT 1",
     "SELECT vector FROM vectors_notes WHERE key = ? AND group_id = ?",
     "SELECT key, vector, metadata, parent_key, group_id, content_type FROM vectors_notes "
     "WHERE ((key >= ? AND key < ?) OR parent_key = ?) AND group_id = ?",
     "DELETE FROM vectors_notes WHERE key >= ? AND key < ? AND group_id = ?",
     "DELETE FROM vectors_notes WHERE key >= ? AND key < ?"},
    {storage::kAbstractVectorsTable,
     "INSERT OR REPLACE INTO vectors_abstract (key, vector, metadata, parent_key, content_type, group_id) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT 1 FROM vectors_abstract WHERE parent_key = ? AND content_type = ? AND group_id = ? LIMIT 1",
     "SELECT vector FROM vectors_abstract WHERE key = ? AND group_id = ?",
     "SELECT key, vector, metadata, parent_key, group_id, content_type FROM vectors_abstract "
     "WHERE ((key >= ? AND key < ?) OR parent_key = ?) AND group_id = ?",
     "DELETE FROM vectors_abstract WHERE key >= ? AND key < ? AND group_id = ?",
     "DELETE FROM vectors_abstract WHERE key >= ? AND key < ?"},
}};

// Runs at compile time and compares the names pairwise. A table moved in only one of the two
// arrays then stops the build, instead of sending statements to a table other than the one its
// number means elsewhere.
constexpr bool sameTableOrder()
{
    for (size_t i = 0; i < kTables.size(); ++i) {
        if (kTables[i].name != storage::kVectorTables[i].name)
            return false;
    }
    return true;
}
static_assert(sameTableOrder(), "the statements follow the order of the vector tables");

// The position of the abstract table in kTables, and the fallback for types that are empty or
// match no name.
constexpr int kAbstractTable = 3;

// The content-type names, in the order they are matched, with their tables.
struct TypeName {
    QLatin1StringView name;
    int table;
};
// Order counts in the substring pass of tableIndexOf, where the first hit wins: "notes_abstract"
// contains two names and goes to table 2, because notes stands before abstract. Annotations have
// no table of their own and share the one of the highlights.
constexpr std::array<TypeName, 5> kTypeNames{{
    {QLatin1StringView("pdf_content"), 0},
    {QLatin1StringView("highlights"), 1},
    {QLatin1StringView("annotation"), 1},
    {QLatin1StringView("notes"), 2},
    {QLatin1StringView("abstract"), 3},
}};

const QString kDefaultType = QStringLiteral("abstract");

// A null QString binds as NULL; the personal library's group id is the empty
// text, and so is every other text column these statements compare.
QString textOrEmpty(const QString &text)
{
    // In SQL a comparison with NULL is never true, so a null text bound as NULL would match no
    // row, not even those whose group id is the empty text.
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

QString tableName(int table)
{
    const std::string_view name = kTables[static_cast<size_t>(table)].name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Picks the table in two passes, first for an exact name and then for a name contained in the
// type. " PDF Content " becomes "pdf_content" and matches exactly, giving 0; "my_notes" matches
// only in the second pass, giving 2. It does not throw for a type it cannot place but logs and
// returns the abstract table, so callers can index kTables with the result directly.
int tableIndexOf(const QString &contentType)
{
    if (contentType.isEmpty()) {
        // The exception is built only to give the log line its text; it is never thrown.
        debugLog(QStringLiteral("Error in _getTableName for type \"\": "),
                 std::make_exception_ptr(AppError(QStringLiteral("Vector type cannot be empty"))));
        return kAbstractTable;
    }
    // Trimming comes before the replacement, or outer spaces would turn into underscores and
    // defeat the exact match.
    QString normalised = platform::trimmed(contentType.toLower());
    normalised.replace(u' ', u'_');
    for (const TypeName &type : kTypeNames) {
        if (normalised == type.name)
            return type.table;
    }
    for (const TypeName &type : kTypeNames) {
        if (normalised.contains(type.name))
            return type.table;
    }
    debugLog(QStringLiteral("No match found for type ") + platform::loggedValue(contentType) +
             QStringLiteral(", using default: ") + tableName(kAbstractTable));
    return kAbstractTable;
}

// The first key after every key of the item: see TableStatements.
QString keyRangeStart(const QString &itemKey)
{
    // For item AB12 the range runs from "AB12_" up to, but not including, "AB12`". It holds
    // "AB12_notes_7" and leaves out "AB123_notes_7", since "3" sorts before "_". The bare key
    // "AB12" is outside it as well.
    return itemKey + u'_';
}

QString keyRangeEnd(const QString &itemKey)
{
    return itemKey + u'`';
}

// Never a null pointer, which SQLite would bind as NULL instead of ''.
std::string_view utf8View(const QByteArray &bytes)
{
    return bytes.isEmpty() ? std::string_view("", 0)
                           : std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The column texts of one entry, ready to bind.
struct PreparedRow {
    QByteArray key;
    QByteArray blob;
    QByteArray metadata;
    QByteArray parentKey;
    QByteArray contentType;
};

// Converts one entry to the bytes to bind, throwing if the entry cannot be stored. The caller must
// have checked that the entry has a vector, because it is dereferenced here without a test. The
// type is stored as given, not in the normalised form used to choose the table, so a later
// hasVectors has to use the same spelling to find the row.
PreparedRow prepareRow(const VectorEntry &entry, const QString &type)
{
    // Only a null key is refused; an empty one that is not null passes.
    if (entry.key.isNull())
        throw AppError(QStringLiteral("Vector entry has no key"));
    PreparedRow row;
    row.key = entry.key.toUtf8();
    row.blob = VectorStoreOps::encodeVectorBlob(*entry.vector);
    row.contentType = type.toUtf8();
    if (entry.metadata.is_null()) {
        // Without metadata there is no parent key either, so parentKey stays empty and is bound as
        // the empty text.
        row.metadata = QByteArrayLiteral("{}");
        return row;
    }
    if (!entry.metadata.is_object())
        throw AppError(QStringLiteral("Vector metadata is not a map: ") +
                       QString::fromStdString(
                           entry.metadata.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    // With the replace handler, invalid UTF-8 in a metadata string becomes the replacement
    // character. The default handler would throw and cost the entry its place in the batch.
    row.metadata = QByteArray::fromStdString(
        entry.metadata.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // The parent key is copied out of the metadata into a column of its own, which the existence
    // and item queries compare. A value that is not a string is stored as its JSON text, so the
    // number 12 becomes "12"; a JSON null counts as absent.
    const auto parent = entry.metadata.find("parent_key");
    if (parent != entry.metadata.end() && !parent->is_null()) {
        row.parentKey = QByteArray::fromStdString(
            parent->is_string() ? parent->get<std::string>()
                                : parent->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    return row;
}

// Runs on the worker, inside the batch's transaction.
void insertEntries(Connection &c, const std::vector<VectorEntry> &entries, const QByteArray &groupId)
{
    std::array<std::optional<Statement>, kTables.size()> inserts;
    for (const VectorEntry &entry : entries) {
        // A missing type becomes "abstract" and is stored as such. An empty type also lands in the
        // abstract table, but its content_type column stays empty.
        const QString type = entry.type.value_or(kDefaultType);
        const int table = tableIndexOf(type);
        if (!entry.vector) {
            debugLog(QStringLiteral("Skipping vector with null data for key: ") + entry.key);
            continue;
        }
        // The row owns the bytes that the bound views point to, so it has to live until run() has
        // finished.
        PreparedRow row;
        try {
            row = prepareRow(entry, type);
        } catch (...) {
            debugLog(QStringLiteral("Error processing vector: "), std::current_exception());
            continue;
        }
        // Each table's insert is prepared when its first entry turns up and is then reused. A
        // batch of 500 entries for one table compiles one statement, not 500.
        auto &insert = inserts[static_cast<size_t>(table)];
        if (!insert)
            insert.emplace(c, kTables[static_cast<size_t>(table)].insert);
        insert->bindUtf8(1, utf8View(row.key));
        insert->bindBlob(2, row.blob.constData(), static_cast<int>(row.blob.size()));
        insert->bindUtf8(3, utf8View(row.metadata));
        insert->bindUtf8(4, utf8View(row.parentKey));
        insert->bindUtf8(5, utf8View(row.contentType));
        insert->bindUtf8(6, utf8View(groupId));
        insert->run();
        insert->reset();
    }
}

// Accepts the forms in which a vector cell can be read. Text is decoded from its UTF-8 bytes,
// under the same length rule as a blob. NULL becomes an empty vector, which differs from a row
// that is not there. Numbers are refused.
Embedding decodeCell(const SqlValue &cell)
{
    if (const auto *blob = std::get_if<QByteArray>(&cell))
        return VectorStoreOps::decodeVectorBlob(*blob);
    if (const auto *text = std::get_if<QString>(&cell))
        return VectorStoreOps::decodeVectorBlob(text->toUtf8());
    if (std::holds_alternative<std::monostate>(cell))
        return VectorStoreOps::decodeVectorBlob(QByteArrayView());
    throw AppError(QStringLiteral("Invalid vector BLOB: not a blob"));
}

// Tells the store, when a write ends however it ends, that what readers
// hold in memory may be stale.
struct ChangeNote {
    storage::VectorStore *store;
    // A destructor is used so that the note is also sent when an exception leaves the method.
    ~ChangeNote() { store->noteChange(); }
};

QString groupText(const QString &groupId)
{
    return QStringLiteral(" in group ") + groupId;
}

} // namespace

VectorStoreOps::VectorStoreOps(storage::VectorStore &store, storage::IndexDatabase &indexDatabase,
                               storage::NotificationManager &notifications)
    : m_store(&store), m_indexDatabase(&indexDatabase), m_notifications(&notifications)
{
}

// Builds the key that the range deletions depend on: it must begin with the item key and an
// underscore. AB12, notes and 170824770 give "AB12_notes_170824770". Two chunks of the same item
// and type with equal hashes share one key, so the one inserted later replaces the earlier.
QString VectorStoreOps::vectorKey(const QString &itemKey, const QString &contentType, const QString &chunkHash)
{
    return itemKey + u'_' + contentType + u'_' + chunkHash;
}

QString VectorStoreOps::getTableName(const QString &contentType)
{
    return tableName(tableIndexOf(contentType));
}

// Writes eight bytes per component in little-endian order on every platform, so three components
// take 24 bytes and 1.0 is stored as 00 00 00 00 00 00 F0 3F. decodeVectorBlob must mirror any
// change to this layout. The buffer can start uninitialized because the loop fills all of it.
QByteArray VectorStoreOps::encodeVectorBlob(const Embedding &vector)
{
    QByteArray blob(static_cast<qsizetype>(vector.size() * sizeof(double)), Qt::Uninitialized);
    char *out = blob.data();
    for (const double component : vector) {
        const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(component));
        std::memcpy(out, &bits, sizeof bits);
        out += sizeof bits;
    }
    return blob;
}

Embedding VectorStoreOps::decodeVectorBlob(QByteArrayView blob)
{
    // A length of 20 is refused because it would cut a component in half; 24 gives three
    // components and 0 gives an empty vector.
    if (blob.size() % qsizetype(sizeof(double)) != 0)
        throw AppError(QStringLiteral("Invalid vector BLOB length: ") + QString::number(blob.size()));
    Embedding vector(static_cast<size_t>(blob.size()) / sizeof(double));
    const char *in = blob.constData();
    for (double &component : vector) {
        quint64 bits;
        // Copying the bytes avoids reading a double through a pointer that may not be aligned for
        // one.
        std::memcpy(&bits, in, sizeof bits);
        component = std::bit_cast<double>(qFromLittleEndian(bits));
        in += sizeof bits;
    }
    return vector;
}

// Stores a batch in a single transaction, so after a failure in SQLite none of its rows remain. On
// failure the error is logged, shown to the user and thrown on to the caller. Entries skipped by
// insertEntries do not count as a failure.
QCoro::Task<> VectorStoreOps::saveVectorsBatch(std::vector<VectorEntry> entries, QString groupId)
{
    // The worker prepares and inserts the entries, so encoding a large batch
    // never holds up the event loop.
    auto shared = std::make_shared<const std::vector<VectorEntry>>(std::move(entries));
    const QByteArray group = textOrEmpty(groupId).toUtf8();
    // Declared outside the try block, so it outlives the lock guard: the note goes out after the
    // lock has been released, and also when taking the lock fails.
    const ChangeNote noted{m_store};
    std::exception_ptr error;
    try {
        auto locking = m_store->lock().lock();
        auto guard = co_await std::move(locking);
        // Taken within the hold: a deletion that reopens the connection after
        // "database is locked" holds the lock too, so this one stays open.
        auto opening = m_store->getDatabaseLocked();
        auto database = co_await std::move(opening);
        // The shared pointer is captured by value, which keeps the entries alive for as long as
        // the job exists.
        auto writing = database->run([shared, group](Connection &c) {
            c.transaction([&c, &shared, &group] { insertEntries(c, *shared, group); });
        });
        co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    debugLog(QStringLiteral("Error saving vectors batch: "), error);
    m_notifications->show(QStringLiteral("Error AI Indexing. Try restarting the app."),
                          storage::NotificationType::error, storage::NotificationManager::defaultDuration,
                          QStringLiteral("300"));
    std::rethrow_exception(error);
}

// Asks for one row with this parent key, type and group. A failed check returns false as well, so
// false means "not known to be stored" and not "certainly absent".
QCoro::Task<bool> VectorStoreOps::hasVectors(QString parentKey, QString contentType, QString groupId)
{
    try {
        // The view points into the constexpr table, so it stays valid when the job runs later on
        // another thread.
        const std::string_view sql = kTables[static_cast<size_t>(tableIndexOf(contentType))].exists;
        auto opening = m_store->getDatabase();
        auto database = co_await std::move(opening);
        auto checking =
            database->run([sql, parent = textOrEmpty(parentKey), type = textOrEmpty(contentType),
                           group = textOrEmpty(groupId)](Connection &c) { return c.exists(sql, parent, type, group); });
        const bool found = co_await std::move(checking);
        co_return found;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        debugLog(QStringLiteral("Error checking vectors existence: "), error);
        debugLog(QStringLiteral("Error details: "), error);
    }
    co_return false;
}

// Does the work of hasVectors for many probes in one database job instead of one job per probe.
// The answers stand in the order of the probes, and callers match the two lists by position.
QCoro::Task<std::vector<bool>> VectorStoreOps::haveVectors(std::vector<zotero::VectorProbe> probes, QString groupId)
{
    try {
        auto opening = m_store->getDatabase();
        auto database = co_await std::move(opening);
        // The probes are copied, not moved, into the job because the fallback at the end still
        // needs their count.
        auto checking = database->run([probes, group = textOrEmpty(groupId)](Connection &c) {
            std::vector<bool> found;
            found.reserve(probes.size());
            for (const zotero::VectorProbe &probe : probes) {
                const std::string_view sql = kTables[static_cast<size_t>(tableIndexOf(probe.contentType))].exists;
                found.push_back(c.exists(sql, textOrEmpty(probe.itemKey), textOrEmpty(probe.contentType), group));
            }
            return found;
        });
        std::vector<bool> found = co_await std::move(checking);
        co_return found;
    } catch (...) {
        debugLog(QStringLiteral("Error checking vectors existence: "), std::current_exception());
    }
    // Even after a failure there is one answer per probe, so matching by position keeps working.
    co_return std::vector<bool>(probes.size(), false);
}

// Reads one vector by its full key. A missing row, an unreadable blob and a database failure all
// give nullopt and differ only in the log line; a row whose cell is NULL gives an empty vector
// instead.
QCoro::Task<std::optional<Embedding>> VectorStoreOps::getVector(QString key, QString contentType, QString groupId)
{
    try {
        const int table = tableIndexOf(contentType);
        auto opening = m_store->getDatabase();
        auto database = co_await std::move(opening);
        auto reading = database->run([sql = kTables[static_cast<size_t>(table)].selectVector, key = textOrEmpty(key),
                                      group = textOrEmpty(groupId)](Connection &c) -> std::optional<Embedding> {
            Statement select(c, sql);
            select.bindAll(key, group);
            if (!select.step())
                return std::nullopt;
            return decodeCell(select.value(0));
        });
        auto vector = co_await std::move(reading);
        if (!vector)
            debugLog(QStringLiteral("Vector not found in ") + tableName(table) + QStringLiteral(" - key: ") + key);
        co_return vector;
    } catch (...) {
        debugLog(QStringLiteral("Error getting vector: "), std::current_exception());
    }
    co_return std::nullopt;
}

// Collects an item's rows from the table of one content type, whether they belong to it by key or
// by parent_key. It returns nullopt both when there are none and when reading fails, so a list
// that is returned is never empty.
QCoro::Task<std::optional<std::vector<VectorRow>>> VectorStoreOps::getItemVectors(QString itemKey, QString contentType,
                                                                                  QString groupId)
{
    try {
        auto opening = m_store->getDatabase();
        auto database = co_await std::move(opening);
        const int table = tableIndexOf(contentType);
        const QString group = textOrEmpty(groupId);
        debugLog(QStringLiteral("Fetching vectors from ") + tableName(table) + QStringLiteral(" for item ") + itemKey +
                 groupText(group));
        auto reading = database->run([sql = kTables[static_cast<size_t>(table)].selectItemRows,
                                      item = textOrEmpty(itemKey), group](Connection &c) {
            Statement select(c, sql);
            // The item is bound twice over: as the two ends of the key range and as the plain
            // parent key. The group applies to both alternatives, because the statement puts them
            // in parentheses.
            select.bindAll(keyRangeStart(item), keyRangeEnd(item), item, group);
            std::vector<VectorRow> rows;
            while (select.step()) {
                VectorRow row;
                row.key = select.text(0);
                // One cell that cannot be decoded throws out of the loop, and the rows read before
                // it are dropped too.
                row.vector = decodeCell(select.value(1));
                row.metadata = select.text(2);
                row.parentKey = select.text(3);
                row.groupId = select.text(4);
                row.contentType = select.text(5);
                rows.push_back(std::move(row));
            }
            return rows;
        });
        auto rows = co_await std::move(reading);
        if (!rows.empty()) {
            std::optional<std::vector<VectorRow>> found(std::move(rows));
            co_return found;
        }
        debugLog(QStringLiteral("No vectors found in ") + tableName(table) + QStringLiteral(" for item ") + itemKey +
                 groupText(group));
    } catch (...) {
        debugLog(QStringLiteral("Error getting vectors for item ") + itemKey + QStringLiteral(": "),
                 std::current_exception());
    }
    co_return std::nullopt;
}

// Takes the lock and then delegates. The change note is declared first and so destroyed last,
// after the guard has let go of the lock.
QCoro::Task<> VectorStoreOps::deleteVectorsByKeyPrefix(QString itemKey, QString contentType, QString groupId)
{
    const ChangeNote noted{m_store};
    auto locking = m_store->lock().lock();
    auto guard = co_await std::move(locking);
    auto deleting = deleteVectorsByKeyPrefixLocked(itemKey, contentType, groupId);
    co_await std::move(deleting);
}

// Deletes by key range alone. Unlike getItemVectors it ignores parent_key, so a row tied to the
// item only through that column stays. The caller must hold the store's lock, which is not taken
// here.
QCoro::Task<> VectorStoreOps::deleteVectorsByKeyPrefixLocked(QString itemKey, QString contentType, QString groupId)
{
    const int table = tableIndexOf(contentType);
    const QString group = textOrEmpty(groupId);
    auto deleting = m_store->withRetry(
        [sql = kTables[static_cast<size_t>(table)].deleteRangeInGroup, item = textOrEmpty(itemKey),
         group](Connection &c) { return c.execute(sql, keyRangeStart(item), keyRangeEnd(item), group); });
    const qint64 deleted = co_await std::move(deleting);
    debugLog(QStringLiteral("Deleted %1 vectors from ").arg(deleted) + tableName(table) + QStringLiteral(" for item ") +
             itemKey + groupText(group));
}

// Clears the item's own key range from all four tables. No group id means every group, whereas a
// group id that is present but null means the personal library, whose id is the empty text. The
// caller must hold the store's lock.
QCoro::Task<> VectorStoreOps::deleteOwnKeyRangeLocked(QString itemKey, std::optional<QString> groupId)
{
    if (groupId)
        groupId = textOrEmpty(*groupId);
    auto deleting = m_store->withRetry([item = textOrEmpty(itemKey), groupId](Connection &c) {
        // One transaction covers the four deletions, so a failure in a later table also brings
        // back the rows already removed from the earlier ones.
        return c.transaction([&] {
            std::array<qint64, kTables.size()> counts{};
            for (size_t i = 0; i < kTables.size(); ++i) {
                counts[i] =
                    groupId ? c.execute(kTables[i].deleteRangeInGroup, keyRangeStart(item), keyRangeEnd(item), *groupId)
                            : c.execute(kTables[i].deleteRange, keyRangeStart(item), keyRangeEnd(item));
            }
            return counts;
        });
    });
    // The counts are logged only now, when the transaction has succeeded, so the log does not
    // report deletions that were undone.
    const auto counts = co_await std::move(deleting);
    for (size_t i = 0; i < kTables.size(); ++i) {
        debugLog(QStringLiteral("Deleted %1 vectors from ").arg(counts[i]) + tableName(static_cast<int>(i)) +
                 QStringLiteral(" for item ") + itemKey + (groupId ? groupText(*groupId) : QString()));
    }
}

// Holds the lock across the whole sequence of index lookups, vector deletion and row removal, so
// no other holder of the lock can write vectors in between. A failure is logged with the item key
// and then thrown on.
QCoro::Task<> VectorStoreOps::deleteItemVectors(QString itemKey, QString groupId)
{
    const ChangeNote noted{m_store};
    auto locking = m_store->lock().lock();
    auto guard = co_await std::move(locking);
    std::exception_ptr error;
    try {
        auto deleting = deleteItemVectorsLocked(itemKey, groupId);
        co_await std::move(deleting);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    debugLog(QStringLiteral("Error deleting vectors for item ") + itemKey + QStringLiteral(": "), error);
    std::rethrow_exception(error);
}

// Decides from the item's index row which vectors go. Without a row only its own key range in the
// given group is cleared. Notes, PDFs and annotations have their vectors under the top-level item,
// so the range of that item in one table is deleted; other items lose their own range in all
// tables. The caller must hold the store's lock.
QCoro::Task<> VectorStoreOps::deleteItemVectorsLocked(QString itemKey, QString groupId)
{
    auto readingItem = readIndexedItem(itemKey);
    const std::optional<IndexedItem> item = co_await std::move(readingItem);
    if (!item) {
        // Trashed items lose their row before the trash is emptied, and
        // children lose theirs with their parent: the item is already gone.
        debugLog(QStringLiteral("No index row for deleted item ") + itemKey +
                 QStringLiteral(", removing its own vectors"));
        auto deleting = deleteOwnKeyRangeLocked(itemKey, groupId);
        co_await std::move(deleting);
        co_return;
    }
    auto resolving = topLevelKeyForDeletion(itemKey, item->parentItemKey);
    // If the top-level key cannot be found this throws, and neither vectors nor the index row have
    // been touched yet.
    const QString topKey = co_await std::move(resolving);
    debugLog(QStringLiteral("Deleting itemType: ") + platform::loggedValue(item->itemType));
    debugLog(QStringLiteral("contentType: ") + platform::loggedValue(item->contentType));
    debugLog(QStringLiteral("parentItemKey: ") + topKey);
    debugLog(QStringLiteral("Deleting vectors for item ") + itemKey);

    std::optional<QString> childContentType;
    // The first match wins. The PDF test looks at the content type, while the tests for notes and
    // annotations look at the item type.
    if (item->itemType == QLatin1StringView("note")) {
        debugLog(QStringLiteral("Deleting vectors for note ") + itemKey);
        childContentType = QStringLiteral("notes");
    } else if (item->contentType == QLatin1StringView(storage::kPdfContentType)) {
        debugLog(QStringLiteral("Deleting vectors for pdf ") + itemKey);
        childContentType = QStringLiteral("pdf_content");
    } else if (item->itemType == QLatin1StringView("annotation")) {
        debugLog(QStringLiteral("Deleting vectors for annotation ") + itemKey);
        childContentType = QStringLiteral("highlights");
    }
    if (childContentType) {
        // The key range names the top-level item and not the child. Deleting one note under AB12
        // therefore clears everything from "AB12_" on in the notes table for this group, including
        // chunks that came from other notes of AB12.
        auto deleting = deleteVectorsByKeyPrefixLocked(topKey, *childContentType, groupId);
        co_await std::move(deleting);
    } else {
        // No group is passed, so the range is cleared in every group and not only in the given
        // one.
        auto deleting = deleteOwnKeyRangeLocked(itemKey, std::nullopt);
        co_await std::move(deleting);
    }
    // The index row goes last. If deleting the vectors throws, the row is still there and a
    // repeated deletion can again read the item's type and parent from it.
    auto removing = m_indexDatabase->deleteItem(itemKey);
    co_await std::move(removing);
}

// Reads the three columns the deletion needs and returns nullopt if the item has no row. A
// database failure is thrown, so the caller can tell it from a missing row.
QCoro::Task<std::optional<VectorStoreOps::IndexedItem>> VectorStoreOps::readIndexedItem(QString itemKey)
{
    auto reading =
        m_indexDatabase->withRetry([itemKey](Connection &c) { return c.query(storage::sql::kSelectItemRow, itemKey); });
    const std::vector<SqlRow> rows = co_await std::move(reading);
    std::optional<IndexedItem> item;
    if (!rows.empty()) {
        const SqlRow &row = rows.front();
        item = IndexedItem{row.text(QStringLiteral("item_type")), row.text(QStringLiteral("content_type")),
                           row.text(QStringLiteral("parent_item_key"))};
    }
    co_return item;
}

// Finds the key under which a child's vectors are stored. Normally the index database resolves it.
// If that fails and the stated parent has no row any more, the stated parent itself is taken as
// the top; for a note whose parent AB12 is already gone the answer is AB12. In other cases the
// first error is thrown on.
QCoro::Task<QString> VectorStoreOps::topLevelKeyForDeletion(QString itemKey, QString statedParent)
{
    std::exception_ptr error;
    try {
        auto resolving = m_indexDatabase->getTopParentKey(itemKey);
        const QString topKey = co_await std::move(resolving);
        co_return topKey;
    } catch (...) {
        // The error is carried out of the handler because C++ does not allow co_await inside one,
        // and the parent still has to be read.
        error = std::current_exception();
    }
    if (!statedParent.isNull() && !platform::isBlank(statedParent)) {
        auto readingParent = readIndexedItem(statedParent);
        const auto parent = co_await std::move(readingParent);
        if (!parent) {
            // The parent went first (deleted together with its children).
            debugLog(QStringLiteral("Parent ") + statedParent + QStringLiteral(" of ") + itemKey +
                     QStringLiteral(" is no longer indexed; using it as the top-level item"));
            co_return statedParent;
        }
    }
    // Reached when no usable parent was stated, or when the parent is still indexed and so does
    // not explain the failure.
    std::rethrow_exception(error);
}

// True only if each source the item has is matched by stored vectors. An item without any source
// counts as indexed, since there is nothing left to embed. A failure gives false, also when it
// happened inside hasVectors, which hides it.
QCoro::Task<bool> VectorStoreOps::isItemIndexed(QString itemKey, QString groupId)
{
    try {
        // Existence queries only: PDF texts run to megabytes.
        auto reading = m_indexDatabase->getItemSources(itemKey);
        const storage::IndexDatabase::ItemSources has = co_await std::move(reading);

        const std::pair<bool, QLatin1StringView> sources[] = {
            {has.abstract, QLatin1StringView("abstract")},
            {has.notes, QLatin1StringView("notes")},
            {has.highlights, QLatin1StringView("highlights")},
            {has.pdfText, QLatin1StringView("pdf_content")},
        };
        for (const auto &[present, contentType] : sources) {
            if (!present)
                continue;
            auto checking = hasVectors(itemKey, QString(contentType), groupId);
            const bool stored = co_await std::move(checking);
            // The first source without vectors settles the answer and saves the remaining queries.
            if (!stored)
                co_return false;
        }
        co_return true;
    } catch (...) {
        debugLog(QStringLiteral("Error checking vector status: "), std::current_exception());
    }
    co_return false;
}

// Answers isItemIndexed for many items with one request for their sources and one for all their
// vectors. The probes lie in one flat list, and indexedByItem folds the answers back to one per
// item.
QCoro::Task<QHash<QString, bool>> VectorStoreOps::areItemsIndexed(QStringList itemKeys, QString groupId)
{
    try {
        auto reading = m_indexDatabase->getItemSourcesOf(itemKeys);
        const QHash<QString, storage::IndexDatabase::ItemSources> sources = co_await std::move(reading);
        std::vector<zotero::VectorProbe> probes;
        // A key with no entry in the hash gets default-constructed sources from value().
        for (const QString &key : itemKeys)
            zotero::appendVectorProbes(probes, key, sources.value(key));
        // The probes are passed as a copy because they are needed again below, next to the answers
        // at the same positions.
        auto checking = haveVectors(probes, groupId);
        const std::vector<bool> found = co_await std::move(checking);
        co_return zotero::indexedByItem(itemKeys, probes, found);
    } catch (...) {
        debugLog(QStringLiteral("Error checking vector status: "), std::current_exception());
    }
    // After a failure each requested key still gets an entry, set to false. A failure inside
    // haveVectors does not come this way, as it already returns false for its probes.
    QHash<QString, bool> none;
    for (const QString &key : itemKeys)
        none.insert(key, false);
    co_return none;
}

} // namespace folvia::ai
