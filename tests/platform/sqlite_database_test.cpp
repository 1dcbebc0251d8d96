// SPDX-License-Identifier: MIT
#include <platform/sqlite/database.h>
#include <platform/sqlite/sqlite_error.h>

#include <support/test_support.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::platform::sqlite;

namespace {

// Exercises the SQLite wrapper on real files in temporary folders: creating and upgrading a
// schema, page size, bound values, transactions, closing and locking. Work is passed to
// Database::run or Database::transaction as a function on a Connection, and test::run waits for
// the resulting task and rethrows its failure. The schema built here has one table of keys and
// texts and can record its callbacks in a log. The log is captured by pointer, so it has to
// outlive every open that uses the schema.
Schema simpleSchema(int version, std::vector<QString> *log = nullptr)
{
    Schema schema;
    schema.version = version;
    schema.onCreate = [log](Connection &c, int v) {
        if (log)
            log->push_back(QStringLiteral("create %1").arg(v));
        c.execScript("CREATE TABLE t(k TEXT PRIMARY KEY, v TEXT)");
    };
    // The upgrade leaves the tables alone; it only records the two versions it was given, which is
    // enough to show when it is called.
    schema.onUpgrade = [log](Connection &, int from, int to) {
        if (log)
            log->push_back(QStringLiteral("upgrade %1 %2").arg(from).arg(to));
    };
    return schema;
}

} // namespace

TEST(SqliteDatabase, CreateRunsOnceThenUpgradeAndVersionIsStored)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("a.db"));
    std::vector<QString> log;
    {
        auto db = test::run(Database::open(path, simpleSchema(1, &log)));
        EXPECT_EQ(test::run(db->run([](Connection &c) { return c.userVersion(); })), 1);
        // The first handle is closed before the file is opened again, so the second open has only
        // the stored version to go by.
        test::run(db->close());
    }
    auto db = test::run(Database::open(path, simpleSchema(2, &log)));
    // One log serves both opens. A second "create" entry would mean that the existing file was
    // taken for a new one, and a missing "upgrade 1 2" that its stored version was ignored.
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("create 1"), QStringLiteral("upgrade 1 2")}));
    EXPECT_EQ(test::run(db->run([](Connection &c) { return c.userVersion(); })), 2);
}

TEST(SqliteDatabase, NewFileTakesTheSchemasPageSizeAndAnOlderFileIsRebuiltWithIt)
{
    test::TempFolder dir;
    const QString fresh = dir.file(QStringLiteral("fresh.db"));
    Schema large = simpleSchema(1);
    // 65536 bytes is the largest page size SQLite supports. Plain SQLite fixes the size when a
    // database is first written, so it has to be applied before the schema creates its table.
    large.pageSize = 65536;
    {
        auto db = test::run(Database::open(fresh, large));
        EXPECT_EQ(test::run(db->run([](Connection &c) { return c.pageSize(); })), 65536);
        test::run(db->close());
    }

    const QString older = dir.file(QStringLiteral("older.db"));
    {
        auto db = test::run(Database::open(older, simpleSchema(1)));
        test::run(db->run([](Connection &c) {
            EXPECT_EQ(c.pageSize(), 4096);
            // A text of 20000 characters does not fit in a page of 4096 bytes and spills over
            // several, so the rebuild has to carry over more than short rows.
            c.execute("INSERT INTO t(k, v) VALUES (?, ?)", QStringLiteral("a"), QString(20000, QLatin1Char('x')));
        }));
        test::run(db->close());
    }
    // The version is 1 in both schemas, so the differing page size alone has to bring about the
    // rebuild.
    auto db = test::run(Database::open(older, large));
    test::run(db->run([](Connection &c) {
        EXPECT_EQ(c.pageSize(), 65536);
        const auto rows = c.query("SELECT v FROM t WHERE k = ?", QStringLiteral("a"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().text(QStringLiteral("v")).size(), 20000);
    }));
}

TEST(SqliteDatabase, BoundValuesRoundTripIncludingApostrophesAndEmptyText)
{
    test::TempFolder dir;
    auto db = test::run(Database::open(dir.file(QStringLiteral("b.db")), simpleSchema(1)));
    // Pasted into the SQL text, this would end the literal at its first apostrophe and break the
    // statement. As a bound value it has to come back unchanged.
    const QString tricky = QStringLiteral("it's'; DROP TABLE t; -- ünï");
    test::run(db->run([=](Connection &c) {
        c.execute("INSERT INTO t(k, v) VALUES (?, ?)", QStringLiteral("a"), tricky);
        // An empty text and SQL NULL are different values. Row b has to stay a non-null empty
        // text, while std::nullopt in row c becomes NULL.
        c.execute("INSERT INTO t(k, v) VALUES (?, ?)", QStringLiteral("b"), QString(QLatin1String("")));
        c.execute("INSERT INTO t(k, v) VALUES (?, ?)", QStringLiteral("c"), std::nullopt);
    }));
    // The ordering makes the row indexes below stand for a, b and c.
    auto rows = test::run(db->run([](Connection &c) { return c.query("SELECT k, v FROM t ORDER BY k"); }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text(QStringLiteral("v")), tricky);
    EXPECT_FALSE(isNull(rows[1].value(QStringLiteral("v"))));
    EXPECT_EQ(rows[1].text(QStringLiteral("v")), QString());
    EXPECT_TRUE(isNull(rows[2].value(QStringLiteral("v"))));
}

TEST(SqliteDatabase, RejectsASecondStatementInOneText)
{
    test::TempFolder dir;
    auto db = test::run(Database::open(dir.file(QStringLiteral("c.db")), simpleSchema(1)));
    // SQLite's prepare call compiles only the first statement and hands back the rest. Ignoring
    // that rest would silently drop the DELETE, so it has to be an error; a trailing comment holds
    // no statement and passes.
    EXPECT_THROW(test::run(db->run([](Connection &c) { c.execute("SELECT 1; DELETE FROM t"); })), SqliteError);
    EXPECT_NO_THROW(test::run(db->run([](Connection &c) { c.execute("SELECT 1;  -- trailing comment"); })));
}

TEST(SqliteDatabase, FailedTransactionLeavesThePreviousRows)
{
    test::TempFolder dir;
    auto db = test::run(Database::open(dir.file(QStringLiteral("d.db")), simpleSchema(1)));
    test::run(db->run([](Connection &c) { c.execute("INSERT INTO t VALUES ('k', 'old')"); }));
    // The inner failure is caught inside the function, so the outer unit goes on. The AppError
    // then leaves the function, which has to undo the DELETE and reach the caller with its type
    // kept.
    EXPECT_THROW(test::run(db->transaction([](Connection &c) {
                     c.execute("DELETE FROM t WHERE k = 'k'");
                     // A nested writer that fails rolls back only its own savepoint...
                     EXPECT_THROW(c.transaction([&] { c.execute("INSERT INTO missing VALUES (1)"); }), SqliteError);
                     // ...and a failure of the outer unit rolls back everything.
                     throw platform::AppError(QStringLiteral("later failure"));
                 })),
                 platform::AppError);
    auto rows = test::run(db->run([](Connection &c) { return c.query("SELECT v FROM t"); }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(QStringLiteral("v")), QStringLiteral("old"));
}

TEST(SqliteDatabase, ClosedHandleFailsClearlyAndReleasesTheFile)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("e.db"));
    auto db = test::run(Database::open(path, simpleSchema(1)));
    EXPECT_EQ(Database::openConnections(path), 1);
    // The task is created but not waited for, so this query is already queued when the close is
    // requested.
    auto pending = db->run([](Connection &c) { return c.query("SELECT 1").size(); });
    test::run(db->close());
    EXPECT_EQ(test::run(std::move(pending)), 1u); // queued before the close: still runs
    EXPECT_EQ(Database::openConnections(path), 0);
    try {
        // The handle object outlives its connection. Later work has to fail with a fixed message
        // and not reopen the file or wait for a connection that is gone.
        test::run(db->run([](Connection &c) { c.execute("SELECT 1"); }));
        FAIL() << "expected a failure";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("database is closed"));
    }
}

TEST(SqliteDatabase, LockedDatabaseIsReportedAsLocked)
{
    test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("f.db"));
    // Two handles on one path have separate connections, so SQLite's file lock stands between them
    // just as between two programs.
    auto a = test::run(Database::open(path, simpleSchema(1)));
    auto b = test::run(Database::open(path, simpleSchema(1)));
    platform::Completer<> release;
    // Hold a write lock on connection a while b tries to write.
    test::run(a->run([](Connection &c) { c.execScript("BEGIN IMMEDIATE; INSERT INTO t VALUES ('x', 'y')"); }));
    try {
        test::run(b->run([](Connection &c) { c.execute("INSERT INTO t VALUES ('z', 'w')"); }));
        FAIL() << "expected a lock failure";
    } catch (...) {
        // The check works on an exception_ptr, which is why the handler catches everything and
        // passes on the current exception.
        EXPECT_TRUE(isDatabaseLocked(std::current_exception()));
        EXPECT_EQ(platform::printable(std::current_exception()), QStringLiteral("Exception: database is locked"));
    }
    // Ends the transaction opened by hand, so that connection a does not go into its destruction
    // with a write still pending.
    test::run(a->run([](Connection &c) { c.execScript("COMMIT"); }));
}

TEST(SqliteDatabase, UnopenableFileFails)
{
    test::TempFolder dir;
    QFile blocker(dir.file(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path treats a regular file as a folder, so SQLite can neither open nor create the
    // database.
    EXPECT_THROW(test::run(Database::open(dir.file(QStringLiteral("file/x.db")), simpleSchema(1))), SqliteError);
    // A failed open must not leave a count behind, or the path would look as if it were in use.
    EXPECT_EQ(Database::openConnections(dir.file(QStringLiteral("file/x.db"))), 0);
}
