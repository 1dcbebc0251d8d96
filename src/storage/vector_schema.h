// SPDX-License-Identifier: MIT
#pragma once

#include <storage/database_files.h>

#include <array>
#include <string_view>

namespace folvia::platform::sqlite {
class Connection;
}

namespace folvia::storage {

inline constexpr int kVectorsSchemaVersion = 1;

inline constexpr std::string_view kPdfContentVectorsTable = "vectors_pdf_content";
inline constexpr std::string_view kHighlightsVectorsTable = "vectors_highlights";
inline constexpr std::string_view kNotesVectorsTable = "vectors_notes";
inline constexpr std::string_view kAbstractVectorsTable = "vectors_abstract";

// The constant statements of one vector table. Every vector table has the same
// columns; table names never come from data, so each table has its own text.
struct VectorTableSql {
    std::string_view name;
    std::string_view createTable;
    // Lookups by item (parent_key, content_type, group_id) would otherwise scan
    // every row and follow each row's overflow pages past the blob.
    std::string_view createParentIndex;
    std::string_view deleteAll;
};

// The four vector tables, in the order they are created and cleared.
inline constexpr std::array<VectorTableSql, 4> kVectorTables{{
    {kPdfContentVectorsTable,
     "CREATE TABLE IF NOT EXISTS vectors_pdf_content (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
     "parent_key TEXT, group_id TEXT, content_type TEXT)",
     "CREATE INDEX IF NOT EXISTS idx_vectors_pdf_content_parent ON vectors_pdf_content(parent_key, content_type, "
     "group_id)",
     "DELETE FROM vectors_pdf_content"},
    {kHighlightsVectorsTable,
     "CREATE TABLE IF NOT EXISTS vectors_highlights (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
     "parent_key TEXT, group_id TEXT, content_type TEXT)",
     "CREATE INDEX IF NOT EXISTS idx_vectors_highlights_parent ON vectors_highlights(parent_key, content_type, "
     "group_id)",
     "DELETE FROM vectors_highlights"},
    {kNotesVectorsTable,
     "CREATE TABLE IF NOT EXISTS vectors_notes (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
     "parent_key TEXT, group_id TEXT, content_type TEXT)",
     "CREATE INDEX IF NOT EXISTS idx_vectors_notes_parent ON vectors_notes(parent_key, content_type, group_id)",
     "DELETE FROM vectors_notes"},
    {kAbstractVectorsTable,
     "CREATE TABLE IF NOT EXISTS vectors_abstract (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
     "parent_key TEXT, group_id TEXT, content_type TEXT)",
     "CREATE INDEX IF NOT EXISTS idx_vectors_abstract_parent ON vectors_abstract(parent_key, content_type, group_id)",
     "DELETE FROM vectors_abstract"},
}};

// Creates whatever of the four tables and their indexes is missing; does
// nothing on a complete file.
void ensureVectorTables(platform::sqlite::Connection &connection);

} // namespace folvia::storage
