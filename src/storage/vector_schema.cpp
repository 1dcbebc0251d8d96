// SPDX-License-Identifier: MIT
#include "vector_schema.h"

#include <platform/sqlite/connection.h>

namespace folvia::storage {

// Runs the create statements in two passes, tables before indexes, because an index cannot be
// created on a missing table.
void ensureVectorTables(platform::sqlite::Connection &connection)
{
    for (const VectorTableSql &table : kVectorTables)
        connection.execute(table.createTable);
    for (const VectorTableSql &table : kVectorTables)
        connection.execute(table.createParentIndex);
}

} // namespace folvia::storage
