// SPDX-License-Identifier: MIT
#include <storage/index_database.h>
#include <storage/index_schema.h>

#include <platform/debug_log.h>
#include <platform/key_value_store.h>

#include <support/test_support.h>

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using namespace folvia;
using namespace folvia::storage;
using namespace std::chrono_literals;
using platform::sqlite::Connection;
using platform::sqlite::SqlRow;

namespace {

// Checks the storage of an index database by running its writers against a real SQLite file in a
// temporary folder and reading the rows back with plain SQL. The fixture builds the database and
// gives the tests helpers for raw queries and statements. Tests write through single upserts,
// through batches that share one transaction, or through deletes, and then compare what is left in
// the tables. Failures are provoked with temporary triggers, and the recorded waits show how often
// the database tried again. Tasks go through test::run, which hands back the result or lets the
// exception out.
const QString kEmpty = QString(QLatin1String(""));
const QString kPdf = QStringLiteral("application/pdf");

// Builds an item with fixed defaults, so a test names just the fields it cares about. A parent or
// content type that is left out stays a null QString, which is not the same as an empty one once
// stored.
ItemRecord item(const QString &key, const QString &type, const QString &parent = QString(),
                const QString &contentType = QString(), const QString &title = QStringLiteral("Title"))
{
    ItemRecord record;
    record.itemKey = key;
    // StoringTwiceLeavesOneRowWithTheSecondValues expects this 7 to come back from the table, so
    // the two must change together.
    record.lastModifiedVersion = 7;
    record.collections = QStringLiteral("[\"C1\"]");
    // The group is an empty string and not null, unlike the default parent key.
    record.groupId = kEmpty;
    record.title = title;
    record.itemType = type;
    record.contentType = contentType;
    record.parentItemKey = parent;
    record.lastModified = QStringLiteral("2024-01-02T03:04:05Z");
    return record;
}

HighlightRecord highlight(const QString &key, const QString &parent, const QString &text)
{
    // The record is filled by position, so a new or moved field in HighlightRecord shifts the
    // values here. The first three strings are the annotation's key, its parent's key and the
    // kind; the caller's text follows.
    return HighlightRecord{key,
                           parent,
                           QStringLiteral("highlight"),
                           text,
                           kEmpty,
                           QStringLiteral("#ffd400"),
                           QStringLiteral("3"),
                           QStringLiteral("[]")};
}

// Gives each test its own database in its own folder, so no rows, triggers or recorded waits carry
// over from one test to the next.
class IndexWritersTest : public ::testing::Test {
protected:
    // The members already exist when this body runs, so the directory setting is written after db
    // is constructed but before a test first uses it. Code that reads the setting in the
    // constructor of db would miss it.
    IndexWritersTest()
    {
        QDir().mkpath(root.file(QStringLiteral("workspace")));
        keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), root.file(QStringLiteral("workspace")));
    }

    // Runs a query through withRetry and returns its rows. A query that keeps failing therefore
    // adds entries to sleeper.waits, which matters to tests that compare them.
    std::vector<SqlRow> rows(const char *sql)
    {
        return test::run(db.withRetry([sql](Connection &c) { return c.query(sql); }));
    }

    // Runs a statement that returns no rows, past the writers, for states they would not produce
    // themselves.
    void exec(const char *sql)
    {
        test::run(db.withRetry([sql](Connection &c) { c.execute(sql); }));
    }

    // Declaration order is construction order: root comes first because the initializers below ask
    // it for paths, and db comes last because it uses paths and sleeper. Destruction runs the
    // other way, so db is gone before its folder.
    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    // Records the waits between attempts, so a test can check the retry schedule by its values.
    test::RecordingSleeper sleeper;
    IndexDatabase db{paths, sleeper};
};

TEST_F(IndexWritersTest, TheSchemaHasTheTablesColumnsAndIndexesInOrder)
{
    std::vector<QString> columns;
    for (const auto &row : rows("PRAGMA table_info(items)"))
        columns.push_back(row.text(QStringLiteral("name")) + QLatin1Char(' ') + row.text(QStringLiteral("type")));
    EXPECT_EQ(columns, (std::vector<QString>{"item_key TEXT", "last_modified_version INTEGER", "collections TEXT",
                                             "group_id TEXT", "parent_item_key TEXT", "title TEXT", "author TEXT",
                                             "year TEXT", "item_type TEXT", "content_type TEXT", "abstract TEXT",
                                             "note TEXT", "vector_value TEXT", "last_modified DATETIME"}));
    std::vector<QString> indexes;
    // SQLite keeps a null sql for the indexes it creates itself for primary keys and unique
    // constraints, so the filter leaves those made by CREATE INDEX. The rowid order follows their
    // creation.
    for (const auto &row : rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                                " ORDER BY rowid"))
        indexes.push_back(row.text(QStringLiteral("name")) + QLatin1Char(' ') + row.text(QStringLiteral("tbl_name")));
    EXPECT_EQ(indexes, (std::vector<QString>{"idx_items_collections items", "idx_items_group_id items",
                                             "idx_items_parent_key items", "idx_items_content_type items",
                                             "idx_items_item_type items", "idx_highlights_parent_key highlights_table",
                                             "idx_pdf_content_item_key pdf_content", "idx_notes_note_key notes_table",
                                             "idx_notes_parent_key notes_table",
                                             "idx_highlights_annotation_key highlights_table",
                                             "idx_items_top_level_collections items", "idx_items_children items"}));

    // Creating the schema again on a database that has it must change nothing: the same objects
    // with the same SQL text before and after.
    const auto before = rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    test::run(db.withRetry([](Connection &c) { createSchema(c, kIndexSchemaVersion); }));
    const auto after = rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // This has to stop the test on a mismatch, because the loop indexes both lists by the size of
    // the first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].values(), after[i].values());
}

TEST_F(IndexWritersTest, StoringTwiceLeavesOneRowWithTheSecondValues)
{
    test::run(db.upsertItem(
        item(QStringLiteral("I1"), QStringLiteral("book"), QString(), QString(), QStringLiteral("First"))));
    // Fills two columns that item() leaves unset. If the second upsert merely updated the columns
    // it was given, these values would survive; the null checks below show that the whole row is
    // replaced.
    exec("UPDATE items SET note = 'n', vector_value = 'v'");
    test::run(db.upsertItem(
        item(QStringLiteral("I1"), QStringLiteral("book"), QString(), QString(), QStringLiteral("Second"))));

    test::run(db.upsertNote({QStringLiteral("N1"), QStringLiteral("I1"), QStringLiteral("<p>one</p>")}));
    // The same note key arrives with another parent. One row under I2 must remain, so the note key
    // alone identifies a note, not the pair of note and parent.
    test::run(db.upsertNote({QStringLiteral("N1"), QStringLiteral("I2"), QStringLiteral("<p>two</p>")}));
    test::run(db.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("one"))));
    test::run(db.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("two"))));
    test::run(db.upsertPdfContent({QStringLiteral("P1"), QStringLiteral("a.pdf"), QStringLiteral("one")}));
    test::run(db.upsertPdfContent({QStringLiteral("P1"), QStringLiteral("b.pdf"), QStringLiteral("two")}));

    const auto items = rows("SELECT title, note, vector_value, last_modified_version FROM items");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text(QStringLiteral("title")), QStringLiteral("Second"));
    EXPECT_TRUE(platform::sqlite::isNull(items[0].value(QStringLiteral("note"))));
    EXPECT_TRUE(platform::sqlite::isNull(items[0].value(QStringLiteral("vector_value"))));
    // The version must come back as a 64-bit integer, not as text.
    EXPECT_EQ(items[0].value(QStringLiteral("last_modified_version")), platform::sqlite::SqlValue(qint64(7)));

    const auto notes = rows("SELECT parent_item_key, note_content FROM notes_table");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text(QStringLiteral("parent_item_key")), QStringLiteral("I2"));
    const auto highlights = rows("SELECT annotation_text FROM highlights_table");
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].text(QStringLiteral("annotation_text")), QStringLiteral("two"));
    const auto pdfs = rows("SELECT file_title, pdf_content FROM pdf_content");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(pdfs[0].text(QStringLiteral("pdf_content")), QStringLiteral("two"));
}

TEST_F(IndexWritersTest, NullAndEmptyValuesAreStoredAsGiven)
{
    ItemRecord record = item(QStringLiteral("I1"), QStringLiteral("book"));
    // The abstract is empty while the parent key stays null. They must come back as empty text and
    // as SQL NULL, so a writer may not fold one into the other.
    record.abstract = kEmpty;
    test::run(db.upsertItem(record));
    const auto row = test::run(db.getItemRow(QStringLiteral("I1")));
    // The row holds all 14 columns of the items table, the same number that the schema test lists,
    // including those stored as NULL.
    EXPECT_EQ(row.size(), 14);
    EXPECT_TRUE(platform::sqlite::isNull(row.value(QStringLiteral("parent_item_key"))));
    EXPECT_EQ(row.value(QStringLiteral("abstract")), platform::sqlite::SqlValue(kEmpty));
}

// Makes every insert into the table fail on this connection, to stand for a
// failing disk or a full database in the middle of a writer.
void refuseInserts(IndexDatabase &db, const char *trigger)
{
    // A TEMP trigger is seen only by the connection that created it, so this works as long as the
    // writers use the same connection as withRetry. It stays active until it is dropped or the
    // connection closes.
    test::run(db.withRetry([trigger](Connection &c) { c.execute(trigger); }));
}

// RAISE(ABORT) undoes just the statement that failed. Whatever a writer did in an earlier
// statement, such as removing the old row, has to be undone by the writer's own transaction, and
// that is what the old text proves.
TEST_F(IndexWritersTest, AWriterWhoseInsertFailsLeavesThePreviousRow)
{
    struct Case {
        const char *trigger;
        // Held as a function so that the write starts inside the loop, after the trigger is in
        // place, and not while the table of cases is built.
        std::function<QCoro::Task<>()> write;
        // Each query names its column v, so the loop can read the three tables in the same way.
        const char *check;
        const char *expected;
    };
    test::run(db.upsertNote({QStringLiteral("N1"), QStringLiteral("I1"), QStringLiteral("old")}));
    test::run(db.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("old"))));
    test::run(db.upsertPdfContent({QStringLiteral("P1"), QStringLiteral("a.pdf"), QStringLiteral("old")}));

    const std::vector<Case> cases = {
        {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON notes_table BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [&] {
             return db.upsertNote({QStringLiteral("N1"), QStringLiteral("I1"), QStringLiteral("new")});
         },
         "SELECT note_content AS v FROM notes_table", "old"},
        {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON highlights_table BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [&] {
             return db.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("new")));
         },
         "SELECT annotation_text AS v FROM highlights_table", "old"},
        {"CREATE TEMP TRIGGER refuse BEFORE INSERT ON pdf_content BEGIN SELECT RAISE(ABORT, 'refused'); END",
         [&] {
             return db.upsertPdfContent({QStringLiteral("P1"), QStringLiteral("a.pdf"), QStringLiteral("new")});
         },
         "SELECT pdf_content AS v FROM pdf_content", "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.check);
        // Without this the waits of the previous case would still be in the list and the
        // comparison below would fail from the second case on.
        sleeper.waits.clear();
        refuseInserts(db, c.trigger);
        EXPECT_THROW(test::run(c.write()), platform::AppError);
        // Two waits mean three attempts: try, wait 500 ms, try, wait 1000 ms, try, then the error
        // reaches the caller.
        EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
        // The cases share one trigger name, so the next CREATE would fail if this one stayed.
        exec("DROP TRIGGER temp.refuse");
        const auto stored = rows(c.check);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].text(QStringLiteral("v")), QString::fromLatin1(c.expected));
    }
}

TEST_F(IndexWritersTest, ABatchStoresAPageAtOnceOrNothing)
{
    test::run(db.batch([](Connection &c) {
        // The writers can be bound to a connection once, as here, or called as static functions
        // that take it, as in the next batch. Both work inside the transaction of the batch.
        IndexWriters writers(c);
        writers.upsertItem(item(QStringLiteral("I1"), QStringLiteral("book")));
        writers.upsertNote({QStringLiteral("N1"), QStringLiteral("I1"), QStringLiteral("note")});
        writers.upsertPdfContent({QStringLiteral("P1"), QStringLiteral("a.pdf"), QStringLiteral("text")});
        writers.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("old")));
    }));
    // Only highlights are refused, and the trigger stays for the rest of the test. The writes to
    // items and notes in the batches below succeed, so what happens to them depends on the
    // transaction.
    refuseInserts(db, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON highlights_table "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The callback holds its own reference to the counter, so every run, also from a copy of the
    // callback, adds to the number checked below.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    EXPECT_THROW(test::run(db.batch([attempts](Connection &c) {
                     ++*attempts;
                     IndexWriters::upsertItem(c, item(QStringLiteral("I2"), QStringLiteral("book")));
                     // Moves the existing note to I2 before the highlight fails. Finding it under
                     // I1 afterwards shows that the rollback also restores replaced rows, not just
                     // that it drops new ones.
                     IndexWriters::upsertNote(c, {QStringLiteral("N1"), QStringLiteral("I2"), QStringLiteral("moved")});
                     IndexWriters::upsertHighlight(
                         c, highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("x")));
                 })),
                 platform::AppError);
    // The whole callback is run again on each attempt, so code passed to batch must be repeatable
    // and free of side effects that should happen once.
    EXPECT_EQ(attempts->load(), 3);
    EXPECT_EQ(rows("SELECT item_key FROM items").size(), 1u);
    const auto notes = rows("SELECT parent_item_key FROM notes_table");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text(QStringLiteral("parent_item_key")), QStringLiteral("I1"));

    // A writer that fails inside a batch that goes on leaves the previous row.
    test::run(db.batch([](Connection &c) {
        IndexWriters writers(c);
        // The exception is caught inside the callback, so the batch sees no failure and commits.
        // The refused writer must undo its own work without ending the outer transaction: A1 keeps
        // "old" and N2 is still stored.
        EXPECT_THROW(
            writers.upsertHighlight(highlight(QStringLiteral("A1"), QStringLiteral("P1"), QStringLiteral("new"))),
            platform::AppError);
        writers.upsertNote({QStringLiteral("N2"), QStringLiteral("I1"), QStringLiteral("second")});
    }));
    const auto highlights = rows("SELECT annotation_text FROM highlights_table");
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_EQ(highlights[0].text(QStringLiteral("annotation_text")), QStringLiteral("old"));
    EXPECT_EQ(rows("SELECT 1 FROM notes_table").size(), 2u);
}

// The rows form a small tree: PARENT holds PDF and NOTE, and PDF holds ANN. Deletion goes by the
// item's own key and does not follow the tree.
TEST_F(IndexWritersTest, DeleteItemRemovesTheItemsOwnRowsOnly)
{
    test::run(db.batch([](Connection &c) {
        IndexWriters::upsertItem(c, item(QStringLiteral("PARENT"), QStringLiteral("book")));
        IndexWriters::upsertItem(c, item(QStringLiteral("PDF"), QStringLiteral("attachment"), QStringLiteral("PARENT"),
                                         QStringLiteral("application/pdf")));
        IndexWriters::upsertPdfContent(c, {QStringLiteral("PDF"), QStringLiteral("a.pdf"), QStringLiteral("text")});
        IndexWriters::upsertItem(c, item(QStringLiteral("ANN"), QStringLiteral("annotation"), QStringLiteral("PDF")));
        IndexWriters::upsertHighlight(c, highlight(QStringLiteral("ANN"), QStringLiteral("PDF"), QStringLiteral("h")));
        IndexWriters::upsertItem(c, item(QStringLiteral("NOTE"), QStringLiteral("note"), QStringLiteral("PARENT")));
        IndexWriters::upsertNote(c, {QStringLiteral("NOTE"), QStringLiteral("PARENT"), QStringLiteral("n")});
    }));
    auto count = [&](const char *sql) { return rows(sql).size(); };

    test::run(db.deleteItem(QStringLiteral("PDF")));
    EXPECT_EQ(count("SELECT 1 FROM items WHERE item_key = 'PDF'"), 0u);
    EXPECT_EQ(count("SELECT 1 FROM pdf_content"), 0u);
    // The highlight has PDF as its parent but ANN as its key, so it outlives the PDF and goes when
    // ANN is deleted.
    EXPECT_EQ(count("SELECT 1 FROM highlights_table"), 1u);

    test::run(db.deleteItem(QStringLiteral("ANN")));
    EXPECT_EQ(count("SELECT 1 FROM highlights_table"), 0u);
    test::run(db.deleteItem(QStringLiteral("NOTE")));
    EXPECT_EQ(count("SELECT 1 FROM notes_table"), 0u);

    // Deleting a key that is not stored is no error.
    test::run(db.deleteItem(QStringLiteral("MISSING")));
    test::run(db.deleteItem(QStringLiteral("PARENT")));
    // Nothing is left because PDF, ANN and NOTE were each deleted above, not because deleting
    // PARENT reaches its children.
    EXPECT_EQ(count("SELECT 1 FROM items"), 0u);
}

TEST_F(IndexWritersTest, GetItemRowFailsWithoutRetryForAMissingItem)
{
    try {
        test::run(db.getItemRow(QStringLiteral("NOPE")));
        FAIL() << "no failure";
    } catch (const platform::AppError &e) {
        EXPECT_EQ(e.printable(), QStringLiteral("Exception: Item not found in DB: NOPE"));
    }
    // No waits means one attempt: a missing item is a final answer, so trying again is pointless,
    // unlike the refused inserts above.
    EXPECT_TRUE(sleeper.waits.empty());
}

// The lookup climbs from parent to parent until an item has none. ANN goes to PDF and then to
// BOOK, and NOTEONNOTE goes to CHILDNOTE and then to BOOK; an item without a parent is its own
// top.
TEST_F(IndexWritersTest, TopParentKeyFollowsTheItemKinds)
{
    test::run(db.batch([](Connection &c) {
        IndexWriters::upsertItem(c, item(QStringLiteral("BOOK"), QStringLiteral("book")));
        IndexWriters::upsertItem(c, item(QStringLiteral("STANDALONE"), QStringLiteral("note")));
        IndexWriters::upsertItem(c, item(QStringLiteral("CHILDNOTE"), QStringLiteral("note"), QStringLiteral("BOOK")));
        IndexWriters::upsertItem(
            c, item(QStringLiteral("NOTEONNOTE"), QStringLiteral("note"), QStringLiteral("CHILDNOTE")));
        IndexWriters::upsertItem(c, item(QStringLiteral("PDF"), QStringLiteral("attachment"), QStringLiteral("BOOK"),
                                         QStringLiteral("application/pdf")));
        IndexWriters::upsertItem(c, item(QStringLiteral("ANN"), QStringLiteral("annotation"), QStringLiteral("PDF")));
        // The parent is an empty string here, where STANDALONE has a null one. Both count as
        // having no parent.
        IndexWriters::upsertItem(c, item(QStringLiteral("TOPPDF"), QStringLiteral("attachment"), QString(""),
                                         QStringLiteral("application/pdf")));
        IndexWriters::upsertItem(
            c, item(QStringLiteral("ANNTOP"), QStringLiteral("annotation"), QStringLiteral("TOPPDF")));
        // The parent GONE is not stored, yet the row is accepted, so the missing link shows up
        // only when the lookup climbs.
        IndexWriters::upsertItem(c, item(QStringLiteral("ORPHAN"), QStringLiteral("note"), QStringLiteral("GONE")));
        // A parent key of nothing but spaces also counts as no parent, so the lookup returns
        // BLANKPARENT itself and does not fail on a missing item.
        IndexWriters::upsertItem(c, item(QStringLiteral("BLANKPARENT"), QStringLiteral("note"), QStringLiteral("  ")));
    }));
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"BOOK", "BOOK"},
        {"STANDALONE", "STANDALONE"},
        {"CHILDNOTE", "BOOK"},
        {"NOTEONNOTE", "BOOK"},
        {"PDF", "BOOK"},
        {"ANN", "BOOK"},
        {"TOPPDF", "TOPPDF"},
        {"ANNTOP", "TOPPDF"},
        {"BLANKPARENT", "BLANKPARENT"},
    };
    for (const auto &[key, expected] : cases)
        EXPECT_EQ(test::run(db.getTopParentKey(QString::fromLatin1(key))), QString::fromLatin1(expected)) << key;

    platform::DebugLogCapture log;
    // A successful lookup also logs the key it found, here BOOK, two steps above ANN.
    test::run(db.getTopParentKey(QStringLiteral("ANN")));
    EXPECT_TRUE(log.contains(QStringLiteral("top parent item key: BOOK")));

    // ORPHAN exists but its parent does not, while NOPE is missing from the start. Both must
    // throw, so a broken chain never yields the last key that was found.
    EXPECT_THROW(test::run(db.getTopParentKey(QStringLiteral("ORPHAN"))), platform::AppError);
    EXPECT_THROW(test::run(db.getTopParentKey(QStringLiteral("NOPE"))), platform::AppError);
}

} // namespace
