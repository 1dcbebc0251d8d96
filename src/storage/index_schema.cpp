// SPDX-License-Identifier: MIT
#include "index_schema.h"

#include <platform/sqlite/connection.h>

namespace folvia::storage {

// Creates the tables before the indexes, because SQLite refuses an index on a table that does not
// exist; the version does not change what is run.
void createSchema(platform::sqlite::Connection &connection, int version)
{
    Q_UNUSED(version);
    connection.execute(sql::kCreateItems);
    connection.execute(sql::kCreateNotes);
    connection.execute(sql::kCreatePdfContent);
    connection.execute(sql::kCreateHighlights);
    for (const std::string_view statement : sql::kCreateIndexes)
        connection.execute(statement);
}

} // namespace folvia::storage
