// SPDX-License-Identifier: MIT
#pragma once

#include <storage/database_files.h>

#include <string_view>

namespace folvia::platform::sqlite {
class Connection;
}

namespace folvia::storage {

inline constexpr int kIndexSchemaVersion = 2;
inline constexpr int kColumnsSchemaVersion = 1;
// A collection's column list is one row of tens of megabytes: large pages
// make its overflow chain short, which writes it several times faster.
inline constexpr int kColumnsPageSize = 65536;

// The create step of the index database. Every statement is
// CREATE ... IF NOT EXISTS, so it also runs on every open: a healthy file is
// left as it is, a file at the current version without tables is repaired.
void createSchema(platform::sqlite::Connection &connection, int version);

// Every SQL text of the index and columns databases. Values are always bound
// to the placeholders; no text here is ever combined with data.
namespace sql {

// Index schema, in the order createSchema runs it.
inline constexpr std::string_view kCreateItems = R"sql(
CREATE TABLE IF NOT EXISTS items (
  item_key TEXT PRIMARY KEY,
  last_modified_version INTEGER,
  collections TEXT,
  group_id TEXT,
  parent_item_key TEXT,
  title TEXT,
  author TEXT,
  year TEXT,
  item_type TEXT,
  content_type TEXT,
  abstract TEXT,
  note TEXT,
  vector_value TEXT,
  last_modified DATETIME
))sql";

inline constexpr std::string_view kCreateNotes = R"sql(
CREATE TABLE IF NOT EXISTS notes_table (
  note_key TEXT,
  parent_item_key TEXT,
  note_content TEXT
))sql";

inline constexpr std::string_view kCreatePdfContent = R"sql(
CREATE TABLE IF NOT EXISTS pdf_content (
  item_key TEXT,
  file_title TEXT,
  pdf_content TEXT
))sql";

inline constexpr std::string_view kCreateHighlights = R"sql(
CREATE TABLE IF NOT EXISTS highlights_table (
  annotation_key TEXT,
  parent_item_key TEXT,
  annotation_type TEXT,
  annotation_text TEXT,
  annotation_comment TEXT,
  annotation_color TEXT,
  annotation_page_label TEXT,
  tags TEXT
))sql";

inline constexpr std::string_view kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_items_collections ON items(collections)",
    "CREATE INDEX IF NOT EXISTS idx_items_group_id ON items(group_id)",
    "CREATE INDEX IF NOT EXISTS idx_items_parent_key ON items(parent_item_key)",
    "CREATE INDEX IF NOT EXISTS idx_items_content_type ON items(content_type)",
    "CREATE INDEX IF NOT EXISTS idx_items_item_type ON items(item_type)",
    "CREATE INDEX IF NOT EXISTS idx_highlights_parent_key ON highlights_table(parent_item_key)",
    "CREATE INDEX IF NOT EXISTS idx_pdf_content_item_key ON pdf_content(item_key)",
    // The writers delete a note or an annotation by its key before storing
    // it again, and the note queries look notes up by key and by parent;
    // without these every such statement reads the whole table.
    "CREATE INDEX IF NOT EXISTS idx_notes_note_key ON notes_table(note_key)",
    "CREATE INDEX IF NOT EXISTS idx_notes_parent_key ON notes_table(parent_item_key)",
    "CREATE INDEX IF NOT EXISTS idx_highlights_annotation_key ON highlights_table(annotation_key)",
    // The listing of a collection: its membership test reads only the
    // top-level rows of one library from this index, and each listed item's
    // flags come from its children's entries in the second one, without
    // reading any row of the table.
    "CREATE INDEX IF NOT EXISTS idx_items_top_level_collections ON items(group_id, parent_item_key, collections) "
    "WHERE parent_item_key IS NULL OR parent_item_key = ''",
    "CREATE INDEX IF NOT EXISTS idx_items_children ON items(parent_item_key, item_type, content_type, item_key)",
};

// A larger page cache than SQLite's 2 MB default for the index connection:
// selecting a collection reads the whole collections index and a few
// thousand rows, which then stay cached for the next selection.
inline constexpr std::string_view kIndexCacheSize = "PRAGMA cache_size = -32768";

// Columns schema.
inline constexpr std::string_view kCreateCustomColumns = R"sql(
CREATE TABLE IF NOT EXISTS custom_columns (
  collection_id TEXT PRIMARY KEY,
  column_config TEXT,
  last_modified DATETIME DEFAULT CURRENT_TIMESTAMP
))sql";

inline constexpr std::string_view kCreateCustomColumnsIndex =
    "CREATE INDEX IF NOT EXISTS idx_custom_columns_id ON custom_columns(collection_id)";

inline constexpr std::string_view kSelectColumnConfig =
    "SELECT column_config FROM custom_columns WHERE collection_id = ?";
// The row of a collection's list and the list's type, so that a text of any
// size is read in place (kColumnsTable, kColumnConfigColumn).
inline constexpr std::string_view kSelectColumnConfigRow =
    "SELECT rowid, typeof(column_config) FROM custom_columns WHERE collection_id = ?";
inline constexpr auto kColumnsTable = "custom_columns";
inline constexpr auto kColumnConfigColumn = "column_config";

inline constexpr std::string_view kStoreColumnConfig =
    "INSERT OR REPLACE INTO custom_columns (collection_id, column_config, last_modified) VALUES (?, ?, ?)";

// Answers stored since a collection's list was last written whole, so a
// crash loses few of them; the next store of the list takes them in and
// clears them. Builds that do not know the table leave it alone.
inline constexpr std::string_view kCreateColumnAnswers = R"sql(
CREATE TABLE IF NOT EXISTS custom_column_answers (
  id INTEGER PRIMARY KEY,
  collection_id TEXT NOT NULL,
  generation INTEGER NOT NULL,
  column_name TEXT NOT NULL,
  item_key TEXT NOT NULL,
  value TEXT NOT NULL
))sql";
inline constexpr std::string_view kCreateColumnAnswersIndex =
    "CREATE INDEX IF NOT EXISTS idx_custom_column_answers ON custom_column_answers(collection_id, generation)";
inline constexpr std::string_view kInsertColumnAnswer =
    "INSERT INTO custom_column_answers (collection_id, generation, column_name, item_key, value) "
    "VALUES (?, ?, ?, ?, ?)";
inline constexpr std::string_view kSelectColumnAnswers =
    "SELECT generation, column_name, item_key, value FROM custom_column_answers WHERE collection_id = ? "
    "ORDER BY generation, id";
inline constexpr std::string_view kDeleteColumnAnswers =
    "DELETE FROM custom_column_answers WHERE collection_id = ? AND generation <= ?";

// Writers.
inline constexpr std::string_view kUpsertItem = R"sql(
INSERT OR REPLACE INTO items (
  item_key, last_modified_version, collections, group_id, title, author, year,
  item_type, content_type, abstract, parent_item_key, last_modified
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql";

inline constexpr std::string_view kDeleteNote = "DELETE FROM notes_table WHERE note_key = ?";
inline constexpr std::string_view kInsertNote =
    "INSERT INTO notes_table (note_key, parent_item_key, note_content) VALUES (?, ?, ?)";

inline constexpr std::string_view kDeleteHighlight = "DELETE FROM highlights_table WHERE annotation_key = ?";
inline constexpr std::string_view kInsertHighlight = R"sql(
INSERT INTO highlights_table (
  annotation_key, parent_item_key, annotation_type, annotation_text,
  annotation_comment, annotation_color, annotation_page_label, tags
) VALUES (?, ?, ?, ?, ?, ?, ?, ?))sql";

inline constexpr std::string_view kDeletePdfContent = "DELETE FROM pdf_content WHERE item_key = ?";
inline constexpr std::string_view kInsertPdfContent =
    "INSERT OR REPLACE INTO pdf_content (item_key, file_title, pdf_content) VALUES (?, ?, ?)";

// One writer's delete and insert as a unit, inside or outside a transaction.
inline constexpr std::string_view kWriterSavepoint = "SAVEPOINT index_writer";
inline constexpr std::string_view kWriterRelease = "RELEASE index_writer";
inline constexpr std::string_view kWriterRollbackTo = "ROLLBACK TO index_writer";

inline constexpr std::string_view kSelectItemTypes = "SELECT item_type, content_type FROM items WHERE item_key = ?";
inline constexpr std::string_view kDeleteItem = "DELETE FROM items WHERE item_key = ?";
inline constexpr std::string_view kSelectItemRow = "SELECT * FROM items WHERE item_key = ?";

// The items of one collection (or of a whole library) with their source
// flags. Arguments: the LIKE pattern (the escaped key in its quotes between
// "%"s, escape character "\"; "%" alone for a whole library) and the group
// id. Only top-level items are listed.
//
// The same rows as left joins on the sets "notes by parent", "parents of
// PDFs" and "parents with highlights" (each set has at most one row per
// parent), computed for the listed rows only instead of building the sets
// over the whole library on every selection:
// - the membership test runs on idx_items_top_level_collections: the
//   library's top-level rows only, and no table row is read for them; the
//   listed rows are then read by rowid;
// - each flag is an EXISTS test on idx_items_children, which holds every
//   column the tests read; the unary "+" keeps the planner from using the
//   far less selective content_type index there.
inline constexpr std::string_view kSelectCollectionItems = R"sql(
SELECT DISTINCT
  i.item_key AS item_key,
  CASE WHEN i.item_type = 'note' THEN 'Note' ELSE i.title END AS title,
  i.author AS author,
  i.year AS year,
  i.item_type AS item_type,
  i.content_type AS content_type,
  CASE WHEN i.item_type = 'note'
         OR EXISTS (SELECT 1 FROM items n INDEXED BY idx_items_children
                    WHERE n.parent_item_key = i.item_key AND n.item_type = 'note')
       THEN 'true' ELSE 'false' END AS hasNotes,
  CASE WHEN i.content_type = 'application/pdf'
         OR EXISTS (SELECT 1 FROM items p INDEXED BY idx_items_children
                    WHERE p.parent_item_key = i.item_key AND +p.content_type = 'application/pdf')
       THEN 'loading' ELSE 'false' END AS hasPdfContent,
  CASE WHEN EXISTS (SELECT 1 FROM highlights_table h WHERE h.parent_item_key = i.item_key)
         OR EXISTS (SELECT 1 FROM items p INDEXED BY idx_items_children
                    WHERE p.parent_item_key = i.item_key AND +p.content_type = 'application/pdf'
                      AND EXISTS (SELECT 1 FROM highlights_table h WHERE h.parent_item_key = p.item_key))
       THEN 'true' ELSE 'false' END AS hasHighlights,
  CASE WHEN i.abstract IS NOT NULL AND i.abstract != '' THEN 'true' ELSE 'false' END AS hasAbstract
FROM items i
WHERE i.rowid IN (SELECT rowid FROM items INDEXED BY idx_items_top_level_collections
                  WHERE group_id = ?2
                    AND (parent_item_key IS NULL OR parent_item_key = '')
                    AND collections LIKE ?1 ESCAPE '\')
ORDER BY title ASC NULLS LAST)sql";

// Queries of one item. "?" is the item key unless noted. A unary "+" on
// content_type keeps the planner on the key indexes: every PDF of the library
// shares one content_type value.
inline constexpr std::string_view kHasPdfContentRow = R"sql(
SELECT 1 FROM items c JOIN pdf_content p ON p.item_key = c.item_key
WHERE (c.item_key = ? OR c.parent_item_key = ?) AND +c.content_type = 'application/pdf'
LIMIT 1)sql";

inline constexpr std::string_view kHasPdf = R"sql(
SELECT 1 FROM items
WHERE (item_key = ? AND +content_type = ?) OR (parent_item_key = ? AND +content_type = ?)
LIMIT 1)sql";

inline constexpr std::string_view kSelectPdfAttachments =
    "SELECT item_key FROM items WHERE (item_key = ? OR parent_item_key = ?) AND +content_type = ?";
inline constexpr std::string_view kSelectPdfChildren =
    "SELECT item_key FROM items WHERE parent_item_key = ? AND +content_type = ?";
inline constexpr std::string_view kSelectPdfText = "SELECT pdf_content FROM pdf_content WHERE item_key = ?";
inline constexpr std::string_view kSelectPdfTextAndTitle =
    "SELECT pdf_content, file_title FROM pdf_content WHERE item_key = ?";

inline constexpr std::string_view kSelectHighlights = R"sql(
SELECT annotation_key, parent_item_key, annotation_type, annotation_text,
       annotation_comment, annotation_color, annotation_page_label, tags
FROM highlights_table WHERE parent_item_key = ?)sql";
// Highlights on the item itself or on one of its PDF attachments.
inline constexpr std::string_view kHasItemHighlights = R"sql(
SELECT 1 FROM highlights_table WHERE parent_item_key = ?
   OR parent_item_key IN (SELECT item_key FROM items WHERE parent_item_key = ? AND +content_type = 'application/pdf')
LIMIT 1)sql";
inline constexpr std::string_view kHasHighlightRow = "SELECT 1 FROM highlights_table WHERE parent_item_key = ? LIMIT 1";

inline constexpr std::string_view kSelectNoteRows =
    "SELECT note_key, parent_item_key, note_content FROM notes_table WHERE parent_item_key = ? OR note_key = ?";

inline constexpr std::string_view kSelectAbstract = "SELECT abstract FROM items WHERE item_key = ?";
inline constexpr std::string_view kHasAbstract =
    "SELECT 1 FROM items WHERE item_key = ? AND abstract IS NOT NULL AND abstract != '' LIMIT 1";
inline constexpr std::string_view kSelectTitle = "SELECT title FROM items WHERE item_key = ?";
inline constexpr std::string_view kSelectMetadata =
    "SELECT title, author, year, abstract FROM items WHERE item_key = ?";

} // namespace sql

} // namespace folvia::storage
