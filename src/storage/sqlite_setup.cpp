// SPDX-License-Identifier: MIT
#include "sqlite_setup.h"

#include <platform/async.h>
#include <platform/sqlite/database.h>

namespace folvia::storage {
namespace {

bool g_sqliteReady = false;

platform::AsyncMutex &setupLock()
{
    static platform::AsyncMutex lock;
    return lock;
}

} // namespace

void initDatabaseFactory()
{
    if (g_sqliteReady)
        return;
    platform::sqlite::initializeSqlite();
    g_sqliteReady = true;
}

QCoro::Task<> ensureSqliteInitialized()
{
    if (g_sqliteReady)
        co_return;
    // A free lock is taken without suspending, so the first caller finishes
    // the set-up synchronously.
    auto guard = co_await setupLock().lock();
    initDatabaseFactory();
}

bool isSqliteReady()
{
    return g_sqliteReady;
}

} // namespace folvia::storage
