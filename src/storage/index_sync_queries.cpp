// SPDX-License-Identifier: MIT
// The reads and removals that the incremental sync makes beside the writers.
#include "index_database.h"
#include "index_schema.h"
#include "index_writers.h"

#include <platform/sqlite/connection.h>
#include <platform/sqlite/sql_value.h>

#include <string_view>

namespace folvia::storage {

using platform::sqlite::Connection;
using platform::sqlite::toOptionalText;

namespace {

constexpr std::string_view kSelectStoredItem =
    "SELECT group_id, last_modified_version, abstract FROM items WHERE item_key = ?";

// Children, and their children, within one library (a NULL group id counts
// as the personal library). Zotero nests two levels
// (item, attachment, annotation); the depth bound keeps a damaged file whose
// parent keys form a loop from running forever.
constexpr std::string_view kSelectDescendants = R"sql(
WITH RECURSIVE descendants(item_key, depth) AS (
  SELECT item_key, 1 FROM items WHERE parent_item_key = ? AND IFNULL(group_id, '') = ?
  UNION
  SELECT i.item_key, d.depth + 1 FROM items i JOIN descendants d ON i.parent_item_key = d.item_key
  WHERE IFNULL(i.group_id, '') = ? AND d.depth < 4
)
SELECT item_key, MAX(depth) AS depth FROM descendants GROUP BY item_key ORDER BY depth DESC, item_key)sql";

} // namespace

QCoro::Task<std::optional<IndexDatabase::StoredItem>> IndexDatabase::getStoredItem(QString itemKey)
{
    auto reading = withRetry([itemKey](Connection &c) -> std::optional<StoredItem> {
        auto statement = c.prepare(kSelectStoredItem);
        statement.bindAll(itemKey);
        if (!statement.step())
            return std::nullopt;
        return StoredItem{statement.text(0), statement.int64(1), toOptionalText(statement.value(2))};
    });
    auto stored = co_await std::move(reading);
    co_return stored;
}

QCoro::Task<QStringList> IndexDatabase::getDescendantKeys(QString itemKey, QString groupId)
{
    auto reading = withRetry([itemKey, groupId](Connection &c) {
        QStringList keys;
        auto statement = c.prepare(kSelectDescendants);
        statement.bindAll(itemKey, groupId, groupId);
        while (statement.step()) {
            const QString key = statement.text(0);
            if (key != itemKey)
                keys.append(key);
        }
        return keys;
    });
    auto keys = co_await std::move(reading);
    co_return keys;
}

QCoro::Task<> IndexDatabase::deleteItems(QStringList itemKeys)
{
    auto deleting = batch([itemKeys](Connection &c) {
        IndexWriters writers(c);
        for (const QString &key : itemKeys)
            writers.deleteItem(key);
    });
    co_await std::move(deleting);
}

QCoro::Task<> IndexDatabase::deleteNoteRow(QString noteKey)
{
    auto deleting = withRetry([noteKey](Connection &c) { c.execute(sql::kDeleteNote, noteKey); });
    co_await std::move(deleting);
}

} // namespace folvia::storage
