// SPDX-License-Identifier: MIT
#pragma once

#include <qcoro/qcorotask.h>

namespace folvia::storage {

// The process-wide, one-time SQLite set-up that every database opener calls
// first. The first call does the whole set-up before it returns, so callers
// need not wait for the task.
QCoro::Task<> ensureSqliteInitialized();

// The set-up itself; does nothing once SQLite is ready.
void initDatabaseFactory();

bool isSqliteReady();

} // namespace folvia::storage
