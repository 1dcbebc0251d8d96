// SPDX-License-Identifier: MIT
#pragma once

#include <platform/sqlite/database.h>

#include <chrono>

namespace folvia::test {

// A test's own connection beside a live store: it waits while the store's
// worker holds a write, as a second process would, instead of failing with
// "database is locked" when the machine is busy.
inline platform::sqlite::Schema sideConnection()
{
    platform::sqlite::Schema schema;
    schema.busyTimeout = std::chrono::seconds(10);
    return schema;
}

} // namespace folvia::test
