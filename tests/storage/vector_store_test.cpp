// SPDX-License-Identifier: MIT
#include <storage/vector_store.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/sqlite_error.h>

#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

using namespace folvia;
using namespace std::chrono_literals;
using platform::sqlite::Connection;
using platform::sqlite::Database;
using platform::sqlite::DatabasePtr;
using storage::VectorStore;

namespace {

// Drives a vector store against real database files in temporary folders, through opening, table
// creation, locking, retries and clearing. The fixture gives the store a recording sleeper and a
// clock set by hand, so the delays between attempts can be compared as exact numbers. Tests
// prepare a state from outside, such as a held lock, a second connection with an open write
// transaction or a file lacking tables. They then run one operation and check rows, handles,
// opens, waits and log lines.
const QString kFileName = QString::fromLatin1(storage::kVectorsDatabaseFileName);

// A store over fresh folders; the workspace folder is unset until a test sets it.
struct VectorStoreFixture : test::TempWorkspace {
    test::RecordingSleeper sleeper;
    test::ManualClock clock;
    // Comes after sleeper and clock, which it is given; tests read the waits from that same
    // sleeper afterwards.
    VectorStore store{paths, sleeper, clock};

    // Creates the folder and saves it as the database directory. The store looks the setting up
    // later, so this also works on a store that already exists.
    QString setWorkspace(const QString &name)
    {
        const QString folder = root.file(name);
        QDir().mkpath(folder);
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), folder);
        return folder;
    }
    // Where the file goes as long as no workspace folder is set.
    QString appDataFile() const { return QDir(paths.appDataFolder()).filePath(kFileName); }
};

// Records every wait and, at the chosen wait, ends the write transaction that
// another connection holds on the file.
class ReleasingSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        // Waits count from one, since the push comes first: with releaseAtWait at 2, the commit
        // runs during the second wait. The default 0 matches no wait, and without a holder nothing
        // is released.
        if (static_cast<int>(waits.size()) == releaseAtWait && holder) {
            auto commit = [](Connection &c) { c.execute("COMMIT"); };
            auto releasing = holder->run(commit);
            co_await std::move(releasing);
        }
        // Gives control back to the event loop without letting the requested time pass, so long
        // delays do not slow the test.
        co_await platform::afterCurrentEvent();
    }

    std::vector<std::chrono::milliseconds> waits;
    DatabasePtr holder;
    int releaseAtWait = 0;
};

qint64 rowCount(const DatabasePtr &db, std::string_view countSql)
{
    auto count = db->run([countSql](Connection &c) { return c.query(countSql).front().at(0); });
    return platform::sqlite::toInt64(test::run(std::move(count)));
}

// One row count and one insert per vector table, in table order.
constexpr std::array<std::string_view, 4> kCountRows{
    "SELECT count(*) FROM vectors_pdf_content", "SELECT count(*) FROM vectors_highlights",
    "SELECT count(*) FROM vectors_notes", "SELECT count(*) FROM vectors_abstract"};
// Only key and vector are given: vector may not be null, while the remaining columns may.
constexpr std::array<std::string_view, 4> kInsertRow{"INSERT INTO vectors_pdf_content (key, vector) VALUES (?, ?)",
                                                     "INSERT INTO vectors_highlights (key, vector) VALUES (?, ?)",
                                                     "INSERT INTO vectors_notes (key, vector) VALUES (?, ?)",
                                                     "INSERT INTO vectors_abstract (key, vector) VALUES (?, ?)"};

// Lists tables and indexes as "table vectors_notes", in the order they were created, which is
// their rowid order. The filter leaves out SQLite's internal objects, such as the automatic index
// behind a text primary key.
std::vector<QString> schemaObjects(const DatabasePtr &db)
{
    auto rows = test::run(db->run([](Connection &c) {
        return c.query("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
    }));
    std::vector<QString> names;
    for (const auto &row : rows)
        names.push_back(platform::sqlite::toText(row.at(0)));
    return names;
}

// All tables come first, then their indexes. The order matters where the lists are compared
// unsorted.
const std::vector<QString> kExpectedObjects{
    QStringLiteral("table vectors_pdf_content"),
    QStringLiteral("table vectors_highlights"),
    QStringLiteral("table vectors_notes"),
    QStringLiteral("table vectors_abstract"),
    QStringLiteral("index idx_vectors_pdf_content_parent"),
    QStringLiteral("index idx_vectors_highlights_parent"),
    QStringLiteral("index idx_vectors_notes_parent"),
    QStringLiteral("index idx_vectors_abstract_parent"),
};

} // namespace

TEST(VectorStore, WithoutWorkspaceFolderExistsIsFalseAndTheFirstOperationCreatesTheFileInAppSupport)
{
    VectorStoreFixture f;
    platform::DebugLogCapture log;
    EXPECT_FALSE(f.store.vectorsDatabaseExists());
    // Separators are made uniform first, so the comparison also holds where the store returns
    // backslashes.
    EXPECT_EQ(QDir::fromNativeSeparators(f.store.vectorsDatabasePath()), f.appDataFile());

    test::run(f.store.clearAllVectors());
    EXPECT_TRUE(QFileInfo::exists(f.appDataFile()));
    // The file is there now, but in the application folder. The check looks at the workspace
    // folder alone and, as long as none is set, returns false without logging.
    EXPECT_FALSE(f.store.vectorsDatabaseExists());
    EXPECT_FALSE(log.contains(QStringLiteral("Vectors database exists: ")));

    const QString workspace = f.setWorkspace(QStringLiteral("workspace"));
    // The path follows the new setting at once, although the store already has a database open
    // elsewhere.
    EXPECT_EQ(QDir::fromNativeSeparators(f.store.vectorsDatabasePath()), QDir(workspace).filePath(kFileName));
    EXPECT_FALSE(f.store.vectorsDatabaseExists());
    // Opening for writing creates an empty file, and the temporary closes it at the end of the
    // statement. The check asks for existence, not for a valid database.
    QFile(QDir(workspace).filePath(kFileName)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(f.store.vectorsDatabaseExists());
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("Vectors database exists: false"),
                                        QStringLiteral("Vectors database exists: true")}));
}

TEST(VectorStore, TwoFirstCallsAtOnceOpenTheFileOnce)
{
    VectorStoreFixture f;
    const int opensBefore = Database::totalOpens();
    // Both calls are started before either is awaited, so the second arrives while the first is
    // still opening. The store comes in as a parameter and nothing is captured, so the coroutine
    // does not depend on the lambda's lifetime.
    auto both = [](VectorStore &store) -> QCoro::Task<std::pair<DatabasePtr, DatabasePtr>> {
        auto first = store.getDatabase();
        auto second = store.getDatabase();
        auto a = co_await std::move(first);
        auto b = co_await std::move(second);
        co_return std::make_pair(a, b);
    };
    auto [a, b] = test::run(both(f.store));
    EXPECT_EQ(a, b);
    EXPECT_EQ(test::run(f.store.getDatabase()), a);
    // A difference, because the counter runs for the whole process.
    EXPECT_EQ(Database::totalOpens() - opensBefore, 1);
    EXPECT_EQ(Database::openConnections(f.store.vectorsDatabasePath()), 1);
    EXPECT_FALSE(f.store.lock().isLocked());
}

TEST(VectorStore, LockedTwiceThenFreeWaitsReopensAndReturnsTheValue)
{
    VectorStoreFixture f;
    ReleasingSleeper sleeper;
    VectorStore store(f.paths, sleeper, f.clock);
    // The last three digits, 37 ms, are what the clock adds to each delay: 200 + 37 = 237 and 400
    // + 37 = 437.
    f.clock.set(std::chrono::system_clock::time_point(1'700'000'000'037ms));

    // Opened before the lock is taken, so the first attempt gets as far as its INSERT and fails
    // there.
    DatabasePtr before = test::run(store.getDatabase());
    DatabasePtr holder = test::run(Database::open(store.vectorsDatabasePath(), platform::sqlite::Schema{}));
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write, so writes
    // from other connections fail until the COMMIT.
    test::run(holder->run([](Connection &c) { c.execute("BEGIN IMMEDIATE"); }));
    sleeper.holder = holder;
    // Attempts one and two meet the lock, the second wait releases it and attempt three succeeds.
    sleeper.releaseAtWait = 2;

    platform::DebugLogCapture log;
    const int opensBefore = Database::totalOpens();
    const int value = test::run(store.withRetryLocked([](Connection &c) {
        c.execute("INSERT INTO vectors_notes(key, vector) VALUES ('k', x'00')");
        return 7;
    }));

    EXPECT_EQ(value, 7);
    EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{237ms, 437ms}));
    EXPECT_EQ(log.count(QStringLiteral("Database locked, attempting to close and reopen...")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Database operation failed (attempt 1/5): Exception: database is locked")));
    EXPECT_TRUE(log.contains(QStringLiteral("Database operation failed (attempt 2/5): Exception: database is locked")));
    EXPECT_FALSE(log.contains(QStringLiteral("attempt 3/5")));
    // The second attempt's reopen itself met the lock; the third opened again.
    EXPECT_EQ(Database::totalOpens() - opensBefore, 2);

    DatabasePtr after = test::run(store.getDatabase());
    // Recovery replaces the handle. Code that kept the old one holds a closed database, so callers
    // need to fetch it again after a retry.
    EXPECT_NE(after, before);
    EXPECT_TRUE(before->isClosed());
    try {
        test::run(before->run([](Connection &c) { return c.exists("SELECT 1"); }));
        // Reached only if the call did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "a closed handle must fail";
    } catch (const platform::sqlite::SqliteError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("database is closed"));
    }
    // The inserted row is visible through the new handle, so the successful attempt was written to
    // the file.
    EXPECT_TRUE(test::run(after->run([](Connection &c) { return c.exists("SELECT 1 FROM vectors_notes"); })));
}

TEST(VectorStore, AlwaysFailingOperationIsTriedFiveTimesAndTheFifthErrorIsPassedOn)
{
    VectorStoreFixture f;
    f.clock.set(std::chrono::system_clock::time_point(1'700'000'000'005ms));
    // Copies of the lambda share this counter, so the number goes up across attempts however often
    // the lambda is copied.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    platform::DebugLogCapture log;
    try {
        test::run(f.store.withRetryLocked(
            [attempts](Connection &) { throw platform::AppError(QStringLiteral("failure %1").arg(++*attempts)); }));
        ADD_FAILURE() << "the failure must be passed on";
    } catch (const platform::AppError &e) {
        // The number in the text shows which attempt the error came from: the last one, not the
        // first.
        EXPECT_EQ(e.message(), QStringLiteral("failure 5"));
    }
    EXPECT_EQ(attempts->load(), 5);
    // Five attempts have four waits between them, as none follows the last. The base doubles from
    // 200 to 1,600 ms, and the clock's 5 ms are added each time.
    EXPECT_EQ(f.sleeper.waits, (std::vector<std::chrono::milliseconds>{205ms, 405ms, 805ms, 1605ms}));
    // The whole log is compared, so it also shows that an ordinary error does not lead to the
    // close and reopen seen with a locked database.
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("Database operation failed (attempt 1/5): Exception: failure 1"),
                               QStringLiteral("Database operation failed (attempt 2/5): Exception: failure 2"),
                               QStringLiteral("Database operation failed (attempt 3/5): Exception: failure 3"),
                               QStringLiteral("Database operation failed (attempt 4/5): Exception: failure 4"),
                               QStringLiteral("Database operation failed (attempt 5/5): Exception: failure 5"),
                               QStringLiteral("Max retry attempts reached, giving up"),
                           }));
    EXPECT_FALSE(f.store.lock().isLocked());
}

TEST(VectorStore, OpenFailureIsPassedOnLeavesTheHandleUnsetAndFreesTheLock)
{
    VectorStoreFixture f;
    // A folder path below a regular file cannot hold a database, even for root.
    QFile(f.root.file(QStringLiteral("plain"))).open(QIODevice::WriteOnly);
    f.keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey),
                          f.root.file(QStringLiteral("plain/sub")));
    EXPECT_THROW(test::run(f.store.getDatabase()), platform::sqlite::SqliteError);
    EXPECT_FALSE(f.store.lock().isLocked());
    EXPECT_THROW(test::run(f.store.withRetryLocked([](Connection &) { return 1; })), platform::sqlite::SqliteError);
    // Opening is part of each attempt, so the retried call fails five times with four waits. The
    // direct getDatabase() before it added none.
    EXPECT_EQ(f.sleeper.waits.size(), 4u);

    f.setWorkspace(QStringLiteral("workspace"));
    // The same store opens once the folder is usable, so the earlier failures left no broken
    // handle behind.
    EXPECT_NE(test::run(f.store.getDatabase()), nullptr);
}

TEST(VectorStore, CreatesTablesAndIndexesAndReopeningChangesNothing)
{
    VectorStoreFixture f;
    {
        // The inner block destroys this store and its handle before the second one opens the file.
        VectorStore first(f.paths, f.sleeper, f.clock);
        auto db = test::run(first.getDatabase());
        EXPECT_EQ(schemaObjects(db), kExpectedObjects);
        auto columns = test::run(db->run([](Connection &c) {
            // Gives one row per column. "key TEXT 0 1" means that the column may be null and is
            // the primary key, while "vector BLOB 1 0" is required and is not. The name notnull is
            // quoted because it is also an SQL keyword.
            return c.query("SELECT name, type, \"notnull\", pk FROM pragma_table_info('vectors_highlights')");
        }));
        QStringList described;
        for (const auto &row : columns)
            described << QStringLiteral("%1 %2 %3 %4")
                             .arg(platform::sqlite::toText(row.at(0)), platform::sqlite::toText(row.at(1)))
                             .arg(platform::sqlite::toInt64(row.at(2)))
                             .arg(platform::sqlite::toInt64(row.at(3)));
        EXPECT_EQ(described,
                  (QStringList{QStringLiteral("key TEXT 0 1"), QStringLiteral("vector BLOB 1 0"),
                               QStringLiteral("metadata TEXT 0 0"), QStringLiteral("parent_key TEXT 0 0"),
                               QStringLiteral("group_id TEXT 0 0"), QStringLiteral("content_type TEXT 0 0")}));
        test::run(db->run([](Connection &c) {
            // Has no column list, so the six values must follow the table's column order. The row
            // is looked up after reopening to show that the tables were not created afresh.
            c.execute("INSERT INTO vectors_abstract VALUES ('A_abstract_1', x'0102', '{}', 'A', '', 'abstract')");
        }));
    }
    VectorStore second(f.paths, f.sleeper, f.clock);
    auto db = test::run(second.getDatabase());
    EXPECT_EQ(schemaObjects(db), kExpectedObjects);
    EXPECT_EQ(test::run(db->run([](Connection &c) { return c.userVersion(); })), 1);
    EXPECT_TRUE(test::run(
        db->run([](Connection &c) { return c.exists("SELECT 1 FROM vectors_abstract WHERE key = 'A_abstract_1'"); })));
}

TEST(VectorStore, OpeningAFileAtVersionOneWithoutTablesCreatesThem)
{
    VectorStoreFixture f;
    {
        auto bare = test::run(Database::open(f.store.vectorsDatabasePath(), platform::sqlite::Schema{}));
        test::run(bare->run([](Connection &c) {
            // One of the four tables is already there, so the store has to add the missing ones
            // and the indexes without failing on this one.
            c.execute("CREATE TABLE vectors_notes (key TEXT PRIMARY KEY, vector BLOB NOT NULL, metadata TEXT, "
                      "parent_key TEXT, group_id TEXT, content_type TEXT)");
        }));
        test::run(bare->close());
    }
    auto db = test::run(f.store.getDatabase());
    auto objects = schemaObjects(db);
    // The notes table was created first here, so creation order differs from the expected list and
    // both are sorted.
    std::sort(objects.begin(), objects.end());
    auto expected = kExpectedObjects;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(objects, expected);
}

TEST(VectorStore, ClearAllVectorsWaitsForTheLockThenEmptiesAllFourTablesAndCompacts)
{
    VectorStoreFixture f;
    auto db = test::run(f.store.getDatabase());
    test::run(db->transaction([](Connection &c) {
        // Each blob takes 12,288 bytes, so 4 tables with 20 rows hold 983,040 bytes. Deleting that
        // much frees whole pages, which gives the freelist check below something to find.
        const QByteArray blob(12'288, '\x01');
        for (std::string_view insert : kInsertRow)
            for (int i = 0; i < 20; ++i)
                c.execute(insert, QStringLiteral("k%1").arg(i), blob);
    }));

    auto held = test::run(f.store.lock().lock());
    // Starts at once and stops at the lock held above. It is awaited only after the release, as it
    // could not finish before.
    auto clearing = f.store.clearAllVectors();
    // One waiter shows that the call has reached the lock, so the full counts below mean that it
    // is held back and not merely late in starting.
    ASSERT_TRUE(test::waitUntil([&] { return f.store.lock().waiting() == 1; }));
    for (std::string_view count : kCountRows)
        EXPECT_EQ(rowCount(db, count), 20) << count;
    held.release();
    test::run(std::move(clearing));

    for (std::string_view count : kCountRows)
        EXPECT_EQ(rowCount(db, count), 0) << count;
    // Deleting rows alone leaves their pages on the freelist; zero shows that the file was
    // compacted too.
    EXPECT_EQ(rowCount(db, "PRAGMA freelist_count"), 0);
    // Waiting for the lock is no failed attempt, so no retry delay was used.
    EXPECT_TRUE(f.sleeper.waits.empty());
}
