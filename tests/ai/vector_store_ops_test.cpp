// SPDX-License-Identifier: MIT
#include <ai/vector_store_ops.h>

#include <storage/error_log.h>
#include <storage/index_database.h>
#include <storage/index_writers.h>
#include <storage/notification_manager.h>
#include <storage/vector_store.h>
#include <storage/workspace_paths.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/connection.h>
#include <platform/standard_folders.h>

#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace folvia;
using namespace folvia::ai;
using platform::sqlite::Connection;

namespace {

// Runs VectorStoreOps against real databases in a temporary workspace, from the blob format and
// the choice of table up to saving, lookup, deletion and the check whether an item is indexed.
// Vectors go in through the batch save, and raw SQL then reads the tables back, so results do not
// depend on the lookups under test. Two databases take part: the vector store holds the
// embeddings, and the index holds the items whose type and parent decide which embeddings a
// deletion takes. Groups partition the vectors, and many tests repeat a key or parent in a second
// group to show what must stay untouched.
const QString kPersonal = QString(QLatin1StringView(""));

using folvia::test::NullErrorLog;

// Sevenths have no finite binary form, so most elements use the full precision of a double and an
// inexact round trip shows up. The seed shifts the whole vector, which makes two vectors of the
// same dimension easy to tell apart.
Embedding vectorOf(int dimension, double seed)
{
    Embedding vector(static_cast<size_t>(dimension));
    for (int i = 0; i < dimension; ++i)
        vector[static_cast<size_t>(i)] = seed + i / 7.0 - std::pow(-1.0, i) * 1e-300;
    return vector;
}

// Without a metadata argument the entry carries JSON null, which the batch save stores as "{}". A
// missing type or vector is passed as nullopt, to reach the paths for incomplete entries.
VectorEntry entry(QString key, std::optional<QString> type, std::optional<Embedding> vector,
                  nlohmann::ordered_json metadata = nullptr)
{
    return VectorEntry{std::move(key), std::move(type), std::move(vector), std::move(metadata)};
}

struct RowQuery {
    const char *table;
    std::string_view sql;
};
// The array order is the table order in the result of allRows, so expected lists must name
// pdf_content rows first, then highlights, notes and abstract. Sorting by key and group makes the
// order within a table fixed as well. The blob is reported by its length, at 8 bytes per element.
constexpr RowQuery kRowQueries[] = {
    {"vectors_pdf_content", "SELECT key, group_id, content_type, parent_key, length(vector) AS bytes "
                            "FROM vectors_pdf_content ORDER BY key, group_id"},
    {"vectors_highlights", "SELECT key, group_id, content_type, parent_key, length(vector) AS bytes "
                           "FROM vectors_highlights ORDER BY key, group_id"},
    {"vectors_notes", "SELECT key, group_id, content_type, parent_key, length(vector) AS bytes "
                      "FROM vectors_notes ORDER BY key, group_id"},
    {"vectors_abstract", "SELECT key, group_id, content_type, parent_key, length(vector) AS bytes "
                         "FROM vectors_abstract ORDER BY key, group_id"},
};

nlohmann::ordered_json parentOf(const char *parent)
{
    return nlohmann::ordered_json{{"content_type", "notes"}, {"parent_key", parent}};
}

// Fixture with a fresh workspace and both databases for each test. Members are built in the order
// of declaration, after the base classes: the sleeper and clock must precede the databases that
// take them, and ops comes last because it is constructed from store, index and notifications.
// Reordering the fields would hand unconstructed objects to a constructor.
class VectorStoreOpsTest : public ::testing::Test, public test::TempWorkspace {
protected:
    // Runs the save to its end, so rows can be read back on the next line. A failing batch throws
    // out of here, which the test of error 300 relies on.
    void save(std::vector<VectorEntry> entries, const QString &groupId = kPersonal)
    {
        test::run(ops.saveVectorsBatch(std::move(entries), groupId));
    }

    // Stores one entry with the same four-element vector each time, which is why these rows show
    // 32 bytes in allRows. The key and the parent are independent arguments, so a test can store a
    // key that does not begin with its parent.
    void saveChunk(const QString &key, const QString &type, const QString &parent, const QString &groupId)
    {
        save({entry(key, type, vectorOf(4, 1.0), nlohmann::ordered_json{{"parent_key", parent.toStdString()}})},
             groupId);
    }

    // Every vector row of the four tables, in table order, then by key and
    // group: "table key [group] content_type p=parent blob-bytes".
    QStringList allRows()
    {
        return test::run(store.withRetryLocked([](Connection &c) {
            QStringList rows;
            for (const auto &[name, sql] : kRowQueries) {
                for (const auto &row : c.query(sql)) {
                    rows.append(QString::fromLatin1(name) + u' ' + row.text(QStringLiteral("key")) +
                                QStringLiteral(" [") + row.text(QStringLiteral("group_id")) + QStringLiteral("] ") +
                                row.text(QStringLiteral("content_type")) + QStringLiteral(" p=") +
                                row.text(QStringLiteral("parent_key")) + u' ' + row.text(QStringLiteral("bytes")));
                }
            }
            return rows;
        }));
    }

    // The statement must have one placeholder, for the key, and select a column named metadata.
    // The text "<no row>" keeps a missing row apart from a row with empty metadata. The lambda
    // copies only the view, so the SQL behind it has to outlive the call, as a string literal
    // does.
    QString metadataOf(std::string_view sql, const QString &key)
    {
        return test::run(store.withRetryLocked([sql, key](Connection &c) {
            const auto rows = c.query(sql, key);
            return rows.empty() ? QStringLiteral("<no row>") : rows.front().text(QStringLiteral("metadata"));
        }));
    }

    // Writes to the index database only and creates no vectors. The item type, the parent and a
    // non-empty abstract matter to the tests: deletion follows type and parent, and the abstract
    // counts as a source that needs vectors.
    void addItem(const QString &key, const QString &itemType, const QString &contentType = QString(),
                 const QString &parent = QString(), const QString &abstract = QString())
    {
        storage::ItemRecord item;
        item.itemKey = key;
        item.collections = QStringLiteral("COLL0001");
        item.groupId = kPersonal;
        item.title = key;
        item.itemType = itemType;
        item.contentType = contentType;
        item.parentItemKey = parent;
        item.abstract = abstract;
        test::run(index.upsertItem(item));
    }

    // Tells whether the item has a row in the index database. It says nothing about vectors,
    // unlike isItemIndexed of the operations under test.
    bool isIndexed(const QString &key)
    {
        auto rows = test::run(index.withRetry(
            [key](Connection &c) { return c.query("SELECT item_key FROM items WHERE item_key = ?", key); }));
        return !rows.empty();
    }

    // Handles pending events first, so a notification that arrives through the event loop is seen
    // too. One without an error code is shown as "[-]".
    QStringList shownWithCodes()
    {
        test::processEvents();
        QStringList shown;
        for (const auto &n : notifications.notifications())
            shown.append(n->message() + QStringLiteral(" [") + n->errorCode().value_or(QStringLiteral("-")) + u']');
        return shown;
    }

    test::RecordingSleeper sleeper;
    test::ManualClock clock;
    storage::VectorStore store{paths, sleeper, clock};
    storage::IndexDatabase index{paths, sleeper};
    NullErrorLog errorLog;
    storage::NotificationManager notifications{errorLog};
    VectorStoreOps ops{store, index, notifications};
};

} // namespace

TEST(VectorBlob, IsLittleEndianDoublesAndRoundTripsExactly)
{
    const QByteArray two = VectorStoreOps::encodeVectorBlob({1.0, -2.5});
    // 1.0 has the bits 3FF0000000000000 and -2.5 has C004000000000000; with the lowest byte first
    // they end in f03f and 04c0.
    EXPECT_EQ(two.toHex(), QByteArray("000000000000f03f00000000000004c0"));

    const Embedding wide = vectorOf(1536, -0.75);
    const QByteArray blob = VectorStoreOps::encodeVectorBlob(wide);
    // 1536 elements at 8 bytes each.
    EXPECT_EQ(blob.size(), 12288);
    EXPECT_EQ(VectorStoreOps::decodeVectorBlob(blob), wide);
    EXPECT_TRUE(VectorStoreOps::decodeVectorBlob(QByteArray()).empty());

    try {
        // Twelve bytes are one and a half doubles. An empty blob is a valid empty vector, but a
        // length that is no multiple of 8 must throw, not be cut to whole elements.
        VectorStoreOps::decodeVectorBlob(QByteArray(12, '\0'));
        FAIL() << "a 12-byte blob decoded";
    } catch (const platform::AppError &error) {
        EXPECT_EQ(error.printable(), QStringLiteral("Exception: Invalid vector BLOB length: 12"));
    }
}

TEST(VectorTables, ContentTypesChooseTheirTable)
{
    struct Case {
        const char *type;
        const char *table;
        const char *logged; // a fragment of the debug line, or nullptr for none
    };
    // Case, outer blanks and the space in "PDF content" make no difference, and a longer name that
    // contains a table's type still finds it. "note" does not contain "notes", so it falls to the
    // default table with a log line. The empty type raises an error that is caught and logged
    // inside, and the caller gets the default table as well.
    const Case cases[] = {
        {"abstract", "vectors_abstract", nullptr},
        {"Notes", "vectors_notes", nullptr},
        {"PDF content", "vectors_pdf_content", nullptr},
        {"  HIGHLIGHTS ", "vectors_highlights", nullptr},
        {"annotations", "vectors_highlights", nullptr},
        {"annotation", "vectors_highlights", nullptr},
        {"old_pdf_content_v1", "vectors_pdf_content", nullptr},
        {"note", "vectors_abstract", "No match found for type note, using default: vectors_abstract"},
        {"", "vectors_abstract", "Error in _getTableName for type \"\": Exception: Vector type cannot be empty"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so a line logged by an earlier type cannot satisfy or spoil
        // this one.
        platform::DebugLogCapture log;
        EXPECT_EQ(VectorStoreOps::getTableName(QString::fromLatin1(c.type)), QString::fromLatin1(c.table)) << c.type;
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)))
                << c.type << ": " << log.lines().join(u'|').toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.type;
    }
    EXPECT_EQ(VectorStoreOps::vectorKey(QStringLiteral("ABCD1234"), QStringLiteral("abstract"), QStringLiteral("77")),
              QStringLiteral("ABCD1234_abstract_77"));
}

TEST_F(VectorStoreOpsTest, BatchStoresEachValidEntryInTheTableOfItsType)
{
    const Embedding first = vectorOf(1536, 0.5);
    const Embedding later = vectorOf(1536, 9.0);
    platform::DebugLogCapture log;
    // Seven entries, three stored rows. The one without a type ends up as abstract. The one
    // without a vector is skipped, and the ones with array metadata and with an empty key are
    // logged as errors without stopping the rest. The second K1_notes_2 replaces the first, and
    // the last entry has neither metadata nor parent.
    save(
        {
            entry(
                QStringLiteral("K1_abstract_1"), std::nullopt, first,
                nlohmann::ordered_json{{"parent_key", "K1"}, {"chunk_hash", "1"}, {"chunk_content", "gr\u00fc\u00df"}}),
            entry(QStringLiteral("K1_notes_2"), QStringLiteral("Notes"), first, parentOf("K1")),
            entry(QStringLiteral("K1_notes_3"), QStringLiteral("notes"), std::nullopt, parentOf("K1")),
            entry(QStringLiteral("K1_notes_4"), QStringLiteral("notes"), first, nlohmann::ordered_json::array({1, 2})),
            entry(QString(), QStringLiteral("notes"), first, parentOf("K1")),
            entry(QStringLiteral("K1_notes_2"), QStringLiteral("Notes"), later, parentOf("K1")),
            entry(QStringLiteral("K1_highlights_5"), QStringLiteral("annotations"), Embedding{0.25}),
        },
        QStringLiteral("42"));

    // The type picks the table, but the column keeps it as it was passed: "annotations" sits in
    // the highlights table and "Notes" keeps its capital. The highlight vector has one element,
    // hence 8 bytes.
    EXPECT_EQ(allRows(), (QStringList{
                             QStringLiteral("vectors_highlights K1_highlights_5 [42] annotations p= 8"),
                             QStringLiteral("vectors_notes K1_notes_2 [42] Notes p=K1 12288"),
                             QStringLiteral("vectors_abstract K1_abstract_1 [42] abstract p=K1 12288"),
                         }));
    // Asked in SQL, because the printed row could not show whether an empty parent was stored as
    // text or as NULL.
    EXPECT_TRUE(test::run(store.withRetryLocked([](Connection &c) {
        return c.exists("SELECT 1 FROM vectors_highlights WHERE parent_key = '' AND group_id = '42'");
    }))) << "a missing parent is the empty text, not NULL";
    EXPECT_TRUE(log.contains(QStringLiteral("Skipping vector with null data for key: K1_notes_3")));
    EXPECT_EQ(log.count(QStringLiteral("Error processing vector: ")), 2);
    EXPECT_EQ(metadataOf("SELECT metadata FROM vectors_abstract WHERE key = ?", QStringLiteral("K1_abstract_1")),
              QString::fromUtf8(R"({"parent_key":"K1","chunk_hash":"1","chunk_content":"grüß"})"));
    EXPECT_EQ(metadataOf("SELECT metadata FROM vectors_highlights WHERE key = ?", QStringLiteral("K1_highlights_5")),
              QStringLiteral("{}"));

    // Finds the row saved under "Notes", since the type only leads to the table; the vector is the
    // later of the two saved under that key.
    EXPECT_EQ(test::run(ops.getVector(QStringLiteral("K1_notes_2"), QStringLiteral("notes"), QStringLiteral("42"))),
              std::optional<Embedding>(later));
    EXPECT_EQ(
        test::run(ops.getVector(QStringLiteral("K1_abstract_1"), QStringLiteral("abstract"), QStringLiteral("42"))),
        std::optional<Embedding>(first));
    platform::DebugLogCapture missing;
    // The same key and type in another group is a miss, which gives nullopt and a log line, not an
    // error.
    EXPECT_EQ(test::run(ops.getVector(QStringLiteral("K1_notes_2"), QStringLiteral("notes"), kPersonal)), std::nullopt);
    EXPECT_TRUE(missing.contains(QStringLiteral("Vector not found in vectors_notes - key: K1_notes_2")));
    // Rejected entries and missed lookups stay in the debug log; the user is shown nothing.
    EXPECT_TRUE(shownWithCodes().isEmpty());
}

TEST_F(VectorStoreOpsTest, FailedBatchStoresNothingAndShowsError300)
{
    // A row from an earlier, successful save, to show that the failing batch leaves existing data
    // alone.
    saveChunk(QStringLiteral("OLD1_abstract_1"), QStringLiteral("abstract"), QStringLiteral("OLD1"), kPersonal);
    // With this table gone the notes entry cannot be stored, while the abstract entry of the same
    // batch still could.
    test::run(store.withRetryLocked([](Connection &c) { c.execute("DROP TABLE vectors_notes"); }));

    platform::DebugLogCapture log;
    EXPECT_THROW(save({entry(QStringLiteral("NEW1_abstract_1"), QStringLiteral("abstract"), vectorOf(4, 1.0)),
                       entry(QStringLiteral("NEW1_notes_1"), QStringLiteral("notes"), vectorOf(4, 1.0))}),
                 platform::AppError);
    // allRows queries all four tables and would fail on the dropped one, so it is created again,
    // empty, before reading.
    test::run(store.withRetryLocked([](Connection &c) { storage::ensureVectorTables(c); }));
    // NEW1_abstract_1 is valid by itself but must be missing: a batch is stored as a whole or not
    // at all. The old row's 32 bytes are its four doubles.
    EXPECT_EQ(allRows(), QStringList{QStringLiteral("vectors_abstract OLD1_abstract_1 [] abstract p=OLD1 32")});
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving vectors batch: ")));
    EXPECT_EQ(shownWithCodes(), QStringList{QStringLiteral("Error AI Indexing. Try restarting the app. [300]")});
}

TEST_F(VectorStoreOpsTest, DamagedBlobReadsAsNoVector)
{
    // Inserted with plain SQL because the encoder writes 8 bytes per element and so cannot produce
    // a 12-byte blob.
    test::run(store.withRetryLocked([](Connection &c) {
        c.execute("INSERT INTO vectors_abstract (key, vector, metadata, parent_key, group_id, content_type) "
                  "VALUES ('BAD1_abstract_1', zeroblob(12), '{}', 'BAD1', '', 'abstract')");
    }));
    platform::DebugLogCapture log;
    // The decoding error is caught and logged, and the caller sees the same nullopt as for a
    // missing vector. The item lookup below behaves alike, with a message of its own that names
    // the item.
    EXPECT_EQ(test::run(ops.getVector(QStringLiteral("BAD1_abstract_1"), QStringLiteral("abstract"), kPersonal)),
              std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Error getting vector: Exception: Invalid vector BLOB length: 12")))
        << log.lines().join(u'|').toStdString();
    EXPECT_EQ(test::run(ops.getItemVectors(QStringLiteral("BAD1"), QStringLiteral("abstract"), kPersonal)),
              std::nullopt);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Error getting vectors for item BAD1: Exception: Invalid vector BLOB length: 12")));
}

TEST_F(VectorStoreOpsTest, LookupsStayWithinTheirItemAndGroup)
{
    // Four rows that differ in one respect each: a plain match, a key that does not start with its
    // parent, the same parent in another group, and a parent that merely begins with the same
    // letters.
    saveChunk(QStringLiteral("P1_notes_1"), QStringLiteral("notes"), QStringLiteral("P1"), kPersonal);
    saveChunk(QStringLiteral("X9_notes_2"), QStringLiteral("notes"), QStringLiteral("P1"), kPersonal);
    saveChunk(QStringLiteral("P1_notes_3"), QStringLiteral("notes"), QStringLiteral("P1"), QStringLiteral("7"));
    saveChunk(QStringLiteral("P10_notes_4"), QStringLiteral("notes"), QStringLiteral("P10"), kPersonal);

    const auto has = [this](const char *parent, const char *type, const QString &group) {
        return test::run(ops.hasVectors(QString::fromLatin1(parent), QString::fromLatin1(type), group));
    };
    EXPECT_TRUE(has("P1", "notes", kPersonal));
    EXPECT_TRUE(has("P1", "notes", QStringLiteral("7")));
    // Group 8 holds nothing, so the rows of the same parent in the other groups must not answer
    // for it.
    EXPECT_FALSE(has("P1", "notes", QStringLiteral("8")));
    EXPECT_FALSE(has("P2", "notes", kPersonal));
    EXPECT_FALSE(has("P1", "abstract", kPersonal));

    const auto rows = test::run(ops.getItemVectors(QStringLiteral("P1"), QStringLiteral("notes"), kPersonal));
    // Stops before the optional is dereferenced in the loop below.
    ASSERT_TRUE(rows);
    QStringList keys;
    for (const VectorRow &row : *rows) {
        keys.append(row.key);
        EXPECT_EQ(row.vector, vectorOf(4, 1.0));
        EXPECT_EQ(row.metadata, QStringLiteral(R"({"parent_key":"P1"})"));
        EXPECT_EQ(row.groupId, kPersonal);
        EXPECT_EQ(row.contentType, QStringLiteral("notes"));
    }
    // The lookup is not held to any row order, so the keys are sorted before they are compared.
    keys.sort();
    // By key (P1_...) and by parent (X9_...); P10 only shares the first letters.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("P1_notes_1"), QStringLiteral("X9_notes_2")}));

    platform::DebugLogCapture log;
    EXPECT_EQ(test::run(ops.getItemVectors(QStringLiteral("P2"), QStringLiteral("notes"), kPersonal)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("No vectors found in vectors_notes for item P2 in group ")));
}

TEST_F(VectorStoreOpsTest, PatternCharactersInAKeyDoNotWidenADelete)
{
    saveChunk(QStringLiteral("P1_notes_1"), QStringLiteral("notes"), QStringLiteral("P1"), kPersonal);
    saveChunk(QStringLiteral("P1_notes_2"), QStringLiteral("notes"), QStringLiteral("P1"), QStringLiteral("7"));
    saveChunk(QStringLiteral("P10_notes_3"), QStringLiteral("notes"), QStringLiteral("P10"), kPersonal);
    saveChunk(QStringLiteral("X9_notes_4"), QStringLiteral("notes"), QStringLiteral("P1"), kPersonal);
    const QStringList before = allRows();
    // The loop compares against this list, so a failed save must not pass as unchanged data.
    ASSERT_EQ(before.size(), 4);

    // '%' and '_' are LIKE wildcards in SQL, and SQLite's LIKE ignores ASCII case by default,
    // hence "p1". The others are incomplete keys, a key with its separator already attached, and
    // the empty text. None of them is a whole item key, so none may delete a row.
    for (const char *prefix : {"P1%", "P%", "%", "_", "P1_", "P_", "p1", "P", ""}) {
        test::run(ops.deleteVectorsByKeyPrefix(QString::fromLatin1(prefix), QStringLiteral("notes"), kPersonal));
        EXPECT_EQ(allRows(), before) << "prefix " << prefix;
        // The same texts as lookup keys, in a group without rows: a widened pattern must not bring
        // in rows from other groups either.
        EXPECT_EQ(
            test::run(ops.getItemVectors(QString::fromLatin1(prefix), QStringLiteral("notes"), QStringLiteral("9"))),
            std::nullopt);
    }

    platform::DebugLogCapture log;
    test::run(ops.deleteVectorsByKeyPrefix(QStringLiteral("P1"), QStringLiteral("notes"), kPersonal));
    // Only P1_notes_1 goes. P10 is another item, P1_notes_2 is in group 7, and X9_notes_4 stays
    // because this deletion goes by key and not by parent, although getItemVectors would find it
    // under P1.
    EXPECT_EQ(allRows(), (QStringList{QStringLiteral("vectors_notes P10_notes_3 [] notes p=P10 32"),
                                      QStringLiteral("vectors_notes P1_notes_2 [7] notes p=P1 32"),
                                      QStringLiteral("vectors_notes X9_notes_4 [] notes p=P1 32")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Deleted 1 vectors from vectors_notes for item P1 in group ")));
}

TEST_F(VectorStoreOpsTest, DeletedItemsTakeTheVectorsTheyContributed)
{
    // The paper has a note and a PDF, and the annotation hangs below the PDF, so it is two steps
    // away from the paper. SOLO0001 has no children.
    addItem(QStringLiteral("PAPER001"), QStringLiteral("journalArticle"), QString(), QString(),
            QStringLiteral("An abstract"));
    addItem(QStringLiteral("NOTE0001"), QStringLiteral("note"), QString(), QStringLiteral("PAPER001"));
    addItem(QStringLiteral("PDF00001"), QStringLiteral("attachment"), QStringLiteral("application/pdf"),
            QStringLiteral("PAPER001"));
    addItem(QStringLiteral("ANNO0001"), QStringLiteral("annotation"), QString(), QStringLiteral("PDF00001"));
    addItem(QStringLiteral("SOLO0001"), QStringLiteral("book"));

    const QString group = QStringLiteral("5");
    // The vectors carry the paper's key, not the key of the note, PDF or annotation they came
    // from. Deleting a child therefore has to climb to the paper and pick the table by the child's
    // type.
    saveChunk(QStringLiteral("PAPER001_abstract_1"), QStringLiteral("abstract"), QStringLiteral("PAPER001"), kPersonal);
    saveChunk(QStringLiteral("PAPER001_notes_2"), QStringLiteral("notes"), QStringLiteral("PAPER001"), kPersonal);
    saveChunk(QStringLiteral("PAPER001_notes_3"), QStringLiteral("notes"), QStringLiteral("PAPER001"), group);
    saveChunk(QStringLiteral("PAPER001_pdf_content_4"), QStringLiteral("pdf_content"), QStringLiteral("PAPER001"),
              kPersonal);
    saveChunk(QStringLiteral("PAPER001_highlights_5"), QStringLiteral("highlights"), QStringLiteral("PAPER001"),
              kPersonal);
    saveChunk(QStringLiteral("SOLO0001_abstract_6"), QStringLiteral("abstract"), QStringLiteral("SOLO0001"), kPersonal);
    saveChunk(QStringLiteral("SOLO0001_notes_7"), QStringLiteral("notes"), QStringLiteral("SOLO0001"), group);
    saveChunk(QStringLiteral("SOLO0001_pdf_content_8"), QStringLiteral("pdf_content"), QStringLiteral("SOLO0001"),
              kPersonal);

    struct Step {
        const char *deleted;
        const char *logged;
        QStringList remaining;
    };
    const QStringList paperAbstract{QStringLiteral("vectors_abstract PAPER001_abstract_1 [] abstract p=PAPER001 32")};
    const QStringList groupNote{QStringLiteral("vectors_notes PAPER001_notes_3 [5] notes p=PAPER001 32")};
    // The notes row and the abstract row are kept in one list and taken apart with mid(0, 1) and
    // mid(1), since the paper's rows come between them in the order of allRows.
    const QStringList solo{QStringLiteral("vectors_notes SOLO0001_notes_7 [5] notes p=SOLO0001 32"),
                           QStringLiteral("vectors_abstract SOLO0001_abstract_6 [] abstract p=SOLO0001 32")};
    const QStringList soloPdf{
        QStringLiteral("vectors_pdf_content SOLO0001_pdf_content_8 [] pdf_content p=SOLO0001 32")};
    const QStringList paperPdf{
        QStringLiteral("vectors_pdf_content PAPER001_pdf_content_4 [] pdf_content p=PAPER001 32")};
    // The steps build on each other: each list is what is left after that deletion and the ones
    // before it. Removing the note takes PAPER001_notes_2 but not the note vector of group 5.
    // Removing the childless SOLO0001 takes its rows from three tables, including the notes row of
    // group 5, although the call names the personal group.
    const Step steps[] = {
        {"NOTE0001", "Deleting vectors for note NOTE0001",
         paperPdf + soloPdf +
             QStringList{QStringLiteral("vectors_highlights PAPER001_highlights_5 [] highlights p=PAPER001 32")} +
             groupNote + solo.mid(0, 1) + paperAbstract + solo.mid(1)},
        {"ANNO0001", "Deleting vectors for annotation ANNO0001",
         paperPdf + soloPdf + groupNote + solo.mid(0, 1) + paperAbstract + solo.mid(1)},
        {"PDF00001", "Deleting vectors for pdf PDF00001",
         soloPdf + groupNote + solo.mid(0, 1) + paperAbstract + solo.mid(1)},
        {"SOLO0001", "Deleted 1 vectors from vectors_notes for item SOLO0001", groupNote + paperAbstract},
    };
    for (const Step &step : steps) {
        platform::DebugLogCapture log;
        test::run(ops.deleteItemVectors(QString::fromLatin1(step.deleted), kPersonal));
        EXPECT_EQ(allRows(), step.remaining) << step.deleted;
        EXPECT_TRUE(log.contains(QString::fromLatin1(step.logged))) << step.deleted;
        // The deletion also removes the item's own row from the index database, not just its
        // vectors.
        EXPECT_FALSE(isIndexed(QString::fromLatin1(step.deleted))) << step.deleted;
    }
    // Deleting the children leaves the paper itself in the index.
    EXPECT_TRUE(isIndexed(QStringLiteral("PAPER001")));
}

TEST_F(VectorStoreOpsTest, ItemsWhoseRowsAreGoneCountAsAlreadyDeleted)
{
    // Emptying the trash lists an item whose row went with the trashing.
    saveChunk(QStringLiteral("GONE0001_notes_1"), QStringLiteral("notes"), QStringLiteral("GONE0001"), kPersonal);
    saveChunk(QStringLiteral("GONE0001_abstract_2"), QStringLiteral("abstract"), QStringLiteral("GONE0001"), kPersonal);
    saveChunk(QStringLiteral("GONE0001_notes_3"), QStringLiteral("notes"), QStringLiteral("GONE0001"),
              QStringLiteral("3"));
    // No item row was ever added for this key, so neither type nor parent can be looked up. The
    // key is then treated as an item of its own: its rows go from the notes and abstract tables,
    // but only in the given group, so the one in group 3 stays.
    test::run(ops.deleteItemVectors(QStringLiteral("GONE0001"), kPersonal));
    EXPECT_EQ(allRows(), QStringList{QStringLiteral("vectors_notes GONE0001_notes_3 [3] notes p=GONE0001 32")});

    // A parent deleted together with its children goes first.
    addItem(QStringLiteral("PARENT01"), QStringLiteral("book"));
    addItem(QStringLiteral("CHILD001"), QStringLiteral("note"), QString(), QStringLiteral("PARENT01"));
    saveChunk(QStringLiteral("PARENT01_abstract_4"), QStringLiteral("abstract"), QStringLiteral("PARENT01"), kPersonal);
    // Run before the child's deletion, so the child is later handled with its parent's row already
    // gone.
    test::run(ops.deleteItemVectors(QStringLiteral("PARENT01"), kPersonal));
    // Saved after the parent's deletion to stand for a vector the note contributed; otherwise the
    // child's deletion would have nothing left to remove.
    saveChunk(QStringLiteral("PARENT01_notes_5"), QStringLiteral("notes"), QStringLiteral("PARENT01"), kPersonal);
    // The child's row still names PARENT01, and that is enough to find the vector even though the
    // parent is no longer there.
    test::run(ops.deleteItemVectors(QStringLiteral("CHILD001"), kPersonal));
    EXPECT_EQ(allRows(), QStringList{QStringLiteral("vectors_notes GONE0001_notes_3 [3] notes p=GONE0001 32")});
    EXPECT_FALSE(isIndexed(QStringLiteral("CHILD001")));
}

TEST_F(VectorStoreOpsTest, ItemIsIndexedWhenEverySourceItHasHasVectors)
{
    addItem(QStringLiteral("ITEM0001"), QStringLiteral("book"), QString(), QString(), QStringLiteral("Abstract"));
    addItem(QStringLiteral("NOTE0001"), QStringLiteral("note"), QString(), QStringLiteral("ITEM0001"));
    // Adds the note's content next to its item row; together with the abstract this gives ITEM0001
    // two sources that need vectors.
    test::run(index.upsertNote({QStringLiteral("NOTE0001"), QStringLiteral("ITEM0001"), QStringLiteral("<p>n</p>")}));
    // An item without abstract or children, so it has nothing to embed.
    addItem(QStringLiteral("BARE0001"), QStringLiteral("book"));

    // The check of many items at once answers as the check of each.
    const auto indexed = [this](const char *key, const QString &group) {
        const QString itemKey = QString::fromLatin1(key);
        const bool one = test::run(ops.isItemIndexed(itemKey, group));
        const QHash<QString, bool> many =
            test::run(ops.areItemsIndexed({itemKey, QStringLiteral("BARE0001"), QStringLiteral("ITEM0001")}, group));
        // The fallback is the opposite of the expected answer, so a key missing from the hash
        // fails here and does not pass as false.
        EXPECT_EQ(many.value(itemKey, !one), one) << key;
        // The list repeats an item when the key is itself BARE0001 or ITEM0001, and a hash holds
        // each key once: two entries then, but three for NONE0001.
        EXPECT_EQ(many.size(), itemKey == QStringLiteral("BARE0001") || itemKey == QStringLiteral("ITEM0001") ? 2 : 3);
        return one;
    };
    EXPECT_FALSE(indexed("ITEM0001", kPersonal));
    saveChunk(QStringLiteral("ITEM0001_abstract_1"), QStringLiteral("abstract"), QStringLiteral("ITEM0001"), kPersonal);
    // The abstract has its vector, but the note does not, and one uncovered source is enough for
    // false.
    EXPECT_FALSE(indexed("ITEM0001", kPersonal));
    saveChunk(QStringLiteral("ITEM0001_notes_2"), QStringLiteral("notes"), QStringLiteral("ITEM0001"), kPersonal);
    EXPECT_TRUE(indexed("ITEM0001", kPersonal));
    // Vectors count only in the group that is asked about; those of the personal group do not
    // cover group 5.
    EXPECT_FALSE(indexed("ITEM0001", QStringLiteral("5")));
    // With no source to cover, the item counts as indexed without a single vector.
    EXPECT_TRUE(indexed("BARE0001", kPersonal));
    // A key with no row in the index gets the same answer as an item without sources: true, not an
    // error.
    EXPECT_TRUE(indexed("NONE0001", kPersonal));
}
