// SPDX-License-Identifier: MIT
#pragma once

namespace folvia::platform::sqlite {

// Has SQLite take its allocations of many megabytes (the record of a column
// list being stored is a copy of the whole list) as large blocks; the rest
// stay with the system allocator. Call before sqlite3_initialize. Does
// nothing where large blocks are ordinary memory.
void useLargeBlocksForLargeValues();

} // namespace folvia::platform::sqlite
