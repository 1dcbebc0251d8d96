// SPDX-License-Identifier: MIT
#include "kept_database.h"

namespace folvia::storage {

using platform::sqlite::Database;
using platform::sqlite::DatabasePtr;

DatabasePtr openKeptHandle(const DatabasePtr &kept)
{
    return kept && !kept->isClosed() ? kept : nullptr;
}

QCoro::Task<DatabasePtr> openOnce(DatabasePtr &kept, std::function<QString()> path, platform::sqlite::Schema schema)
{
    // A copy: co_return of a member lvalue would move out of it.
    if (DatabasePtr open = openKeptHandle(kept))
        co_return open;
    kept.reset();
    const QString file = path();
    auto opening = Database::open(file, std::move(schema));
    DatabasePtr opened = co_await std::move(opening);
    kept = opened;
    co_return opened;
}

} // namespace folvia::storage
