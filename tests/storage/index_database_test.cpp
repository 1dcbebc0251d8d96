// SPDX-License-Identifier: MIT
#include <storage/index_database.h>
#include <storage/index_schema.h>

#include <platform/debug_log.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/sqlite_error.h>

#include <support/test_support.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <tuple>

using namespace folvia;
using namespace folvia::storage;
using namespace std::chrono_literals;
using platform::sqlite::Connection;
using platform::sqlite::Database;

namespace {

// Exercises the service that owns the index and columns databases: shared opening, retries,
// renaming of old files, upgrades, storage of column text, and deletion. A fixture points the
// workspace setting at a temporary folder and replaces real waiting with a recorder, so the tests
// can check both the result and the exact waits. Operations are started as tasks and finished with
// test::run, which lets two of them overlap on one closed database. This helper and its reading
// partner plant and inspect files directly, and its assertion ends only the helper, not the
// calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that can't be opened gives an empty array, the same as an empty file, so callers compare
// with non-empty content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The group is an empty string and not a null one, because a null would be stored as NULL and no
// equality test on the group would match it. The parent is left unset, which makes the item
// top-level.
ItemRecord topLevelItem()
{
    ItemRecord record;
    record.itemKey = QStringLiteral("K1");
    record.collections = QStringLiteral("C1");
    record.groupId = QString(QLatin1String(""));
    record.title = QStringLiteral("Title");
    return record;
}

// The members depend on one another in declaration order: the settings file lies in the temporary
// folder, the paths read the settings, and the database uses the paths and the sleeper. Reordering
// them would hand out references to objects not yet constructed.
class IndexDatabaseTest : public ::testing::Test {
protected:
    IndexDatabaseTest()
    {
        // The folder has to exist before a test opens a database, as SQLite creates a missing file
        // but not its missing folder. The setting can be written here because the database opens
        // on first use and not on construction.
        QDir().mkpath(workspace());
        keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), workspace());
    }

    QString workspace() const { return root.file(QStringLiteral("workspace")); }
    QString inWorkspace(const QString &name) const { return QDir(workspace()).filePath(name); }

    test::TempFolder root;
    platform::SettingsKeyValueStore keyValues{root.file(QStringLiteral("settings.ini"))};
    WorkspacePaths paths{keyValues, platform::StandardFolders::under(root.file(QStringLiteral("system")))};
    test::RecordingSleeper sleeper;
    IndexDatabase db{paths, sleeper};
};

TEST_F(IndexDatabaseTest, TwoOperationsOnAClosedDatabaseOpenItOnce)
{
    // The counter is static and other tests add to it, so only the difference across this test
    // says anything.
    const int opensBefore = Database::totalOpens();
    // Both tasks are started before either is run to its end. The first begins the open, and the
    // second finds it under way and has to wait instead of opening the file again.
    auto first = db.getDatabase();
    auto second = db.withRetry([](Connection &c) { return c.userVersion(); });
    auto handle = test::run(std::move(first));
    EXPECT_EQ(test::run(std::move(second)), kIndexSchemaVersion);

    EXPECT_EQ(Database::totalOpens() - opensBefore, 1);
    // A later request returns the very same handle, so callers share one connection.
    EXPECT_EQ(test::run(db.getDatabase()), handle);
    // The second caller polled the opening flag instead of opening.
    EXPECT_FALSE(sleeper.waits.empty());
    for (auto wait : sleeper.waits)
        EXPECT_EQ(wait, 10ms);
}

TEST_F(IndexDatabaseTest, OpeningTheColumnsDatabaseWaitsForTheIndexOpen)
{
    // The two databases share one opening flag. The index open sets it, and the columns request
    // made straight after must not have touched its own file yet, hence the count of zero
    // connections below.
    auto index = db.getDatabase();
    auto columns = db.getColumnsDatabase();
    EXPECT_TRUE(db.isOpening());
    EXPECT_EQ(Database::openConnections(db.columnsDatabasePath()), 0);

    test::run(std::move(index));
    test::run(std::move(columns));
    EXPECT_FALSE(db.isOpening());
    EXPECT_TRUE(db.hasIndexHandle());
    EXPECT_TRUE(db.hasColumnsHandle());
    // Recorded waits prove that the columns request really polled; without them the two opens
    // might just have run one after the other.
    EXPECT_FALSE(sleeper.waits.empty());
}

// The number of attempts that throw before one would return, the waits expected between attempts,
// and whether the caller gets a value. With two failures the third attempt succeeds after waits of
// 500 ms and 1000 ms. With three, the waits are the same, but the last failure reaches the caller.
struct RetryCase {
    int failures;
    std::vector<std::chrono::milliseconds> waits;
    bool succeeds;
};

class IndexDatabaseRetryTest : public IndexDatabaseTest, public ::testing::WithParamInterface<RetryCase> {};

// Carries the attempt's number in its message, so the test can tell which of several failures was
// passed on.
class NumberedFailure : public platform::AppError {
public:
    explicit NumberedFailure(int n) : AppError(QStringLiteral("failure %1").arg(n)) {}
};

TEST_P(IndexDatabaseRetryTest, WaitsBetweenAttemptsAndPassesOnTheThirdFailure)
{
    const RetryCase &c = GetParam();
    // The count is shared with the operation, which may outlive this scope's copy of the lambda,
    // and is atomic so it can be read here whichever thread ran the attempts.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    auto op = db.withRetry([attempts, failures = c.failures](Connection &) {
        const int n = ++*attempts;
        if (n <= failures)
            throw NumberedFailure(n);
        return 42;
    });
    if (c.succeeds) {
        EXPECT_EQ(test::run(std::move(op)), 42);
    } else {
        // Catching the exact type shows that the failure arrives as it was thrown and not wrapped
        // in another error. The message must be that of attempt 3, the last one, not of the first.
        try {
            test::run(std::move(op));
            FAIL() << "no failure";
        } catch (const NumberedFailure &e) {
            EXPECT_EQ(e.message(), QStringLiteral("failure 3"));
        }
    }
    EXPECT_EQ(sleeper.waits, c.waits);
    // Three attempts is the ceiling. No failures gives min(1, 3) = 1 attempt, two give min(3, 3) =
    // 3, and three give min(4, 3) = 3, so a fourth attempt is never made.
    EXPECT_EQ(attempts->load(), std::min(c.failures + 1, 3));
}

INSTANTIATE_TEST_SUITE_P(Attempts, IndexDatabaseRetryTest,
                         ::testing::Values(RetryCase{0, {}, true}, RetryCase{2, {500ms, 1000ms}, true},
                                           RetryCase{3, {500ms, 1000ms}, false}));

TEST_F(IndexDatabaseTest, AFailedOpenIsRetriedAndTheNextCallOpensAgain)
{
    // SQLite can't create the file inside a folder that doesn't exist, so each attempt to open it
    // fails in the same way.
    const QString missing = root.file(QStringLiteral("missing/folder"));
    keyValues.setString(QString::fromLatin1(kDatabaseDirectoryKey), missing);
    EXPECT_THROW(test::run(db.withRetry([](Connection &c) { return c.userVersion(); })), platform::sqlite::SqliteError);
    // A failed open goes through the same waits as a failed operation: two pauses for three
    // attempts.
    EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms}));
    // The flag must be cleared after a failure too. If it stayed set, the next caller would go on
    // polling for an open that nobody is doing.
    EXPECT_FALSE(db.isOpening());
    EXPECT_FALSE(db.hasIndexHandle());

    // Once the folder exists the same service object recovers, which shows that no failed handle
    // was kept.
    QDir().mkpath(missing);
    EXPECT_EQ(test::run(db.withRetry([](Connection &c) { return c.userVersion(); })), kIndexSchemaVersion);
}

// Says which files exist beforehand and whether the old one should be moved. A rename is expected
// only with a workspace set, the old name present and the new name free; with both names present,
// each file keeps its own content.
struct LegacyCase {
    const char *name;
    bool workspaceSet;
    bool legacyPresent;
    bool currentPresent;
    bool renamed;
};

class LegacyRenameTest : public IndexDatabaseTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyRenameTest, MovesTheLegacyFileOnlyWhenTheNewNameIsFree)
{
    const LegacyCase &c = GetParam();
    const QString folder = c.workspaceSet ? workspace() : paths.appDataFolder();
    // Removing the setting after the database object was built still takes effect, because the
    // path is worked out when it is asked for.
    if (!c.workspaceSet)
        keyValues.remove(QString::fromLatin1(kDatabaseDirectoryKey));
    // Both databases follow the same rule: the old name has no extension, and the current one adds
    // ".db".
    for (const QString &base : {QStringLiteral("folvia_index"), QStringLiteral("folvia_columns")}) {
        const QString legacy = QDir(folder).filePath(base);
        const QString current = legacy + QStringLiteral(".db");
        if (c.legacyPresent)
            writeFile(legacy, "legacy");
        if (c.currentPresent)
            writeFile(current, "current");

        // Asking for the path is what performs the rename, so this call has to come after the
        // files are planted and before the checks below. No database is opened here, which is why
        // plain text can stand in for the file content.
        const QString path = base == QLatin1String("folvia_index") ? db.indexDatabasePath() : db.columnsDatabasePath();
        EXPECT_EQ(path, current);
        // The old file is gone only if it was renamed. For "BothNames" this expects true &&
        // !false, so it is still there; for "LegacyOnly" true && !true, so it has gone.
        EXPECT_EQ(QFile::exists(legacy), c.legacyPresent && !c.renamed) << base.toStdString();
        if (c.renamed) {
            EXPECT_EQ(readFile(current), "legacy");
        } else if (c.currentPresent) {
            EXPECT_EQ(readFile(current), "current");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyRenameTest,
                         ::testing::Values(LegacyCase{"LegacyOnly", true, true, false, true},
                                           LegacyCase{"BothNames", true, true, true, false},
                                           LegacyCase{"CurrentOnly", true, false, true, false},
                                           LegacyCase{"NoWorkspaceFolder", false, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IndexDatabaseTest, ALegacyVersionOneFileIsRenamedAndUpgradedOnceKeepingItsTables)
{
    {
        // Builds a real version 1 database under the old name, so that renaming and upgrading both
        // happen on the first open. It is closed before the service touches it, as the file is
        // about to be moved.
        platform::sqlite::Schema v1;
        v1.version = 1;
        v1.onCreate = [](Connection &c, int) {
            // An older items table, with a column the current one lacks.
            c.execute("CREATE TABLE items (item_key TEXT PRIMARY KEY, last_modified_version INTEGER,"
                      " collections TEXT, group_id TEXT, parent_item_key TEXT, title TEXT, author TEXT, year TEXT,"
                      " item_type TEXT, content_type TEXT, abstract TEXT, note TEXT, vector_value TEXT,"
                      " last_modified DATETIME, legacy_flag TEXT)");
            c.execute("INSERT INTO items (item_key, title, vector_value) VALUES ('OLD1', 'Old title', 'v')");
        };
        auto legacy = test::run(Database::open(inWorkspace(QStringLiteral("folvia_index")), v1));
        test::run(legacy->close());
    }
    // The capture begins after the old file is made, so it holds just what the service logs from
    // here on.
    platform::DebugLogCapture log;
    auto state = test::run(db.withRetry([](Connection &c) {
        std::vector<QString> names;
        for (const auto &row : c.query("PRAGMA table_info(items)"))
            names.push_back(row.text(QStringLiteral("name")));
        const auto old = c.query("SELECT title, vector_value FROM items").at(0);
        return std::make_tuple(c.userVersion(), names, old.text(QStringLiteral("title")),
                               old.text(QStringLiteral("vector_value")),
                               c.exists("SELECT 1 FROM sqlite_master WHERE name = 'highlights_table'"));
    }));
    EXPECT_FALSE(QFile::exists(inWorkspace(QStringLiteral("folvia_index"))));
    EXPECT_EQ(std::get<0>(state), 2);
    // The old table has 15 columns with legacy_flag last. Finding the same count and the same last
    // name shows that the upgrade kept the table in place instead of rebuilding it to the current
    // layout.
    EXPECT_EQ(std::get<1>(state).size(), 15u);
    EXPECT_EQ(std::get<1>(state).back(), QStringLiteral("legacy_flag"));
    EXPECT_EQ(std::get<2>(state), QStringLiteral("Old title"));
    EXPECT_EQ(std::get<3>(state), QStringLiteral("v"));
    // Tables the old file lacked are added by the idempotent create statements.
    EXPECT_TRUE(std::get<4>(state));

    // A second service on the same file finds version 2 already recorded. The single log line
    // therefore proves that the upgrade isn't repeated.
    IndexDatabase again(paths, sleeper);
    test::run(again.getDatabase());
    EXPECT_EQ(log.count(QStringLiteral("Upgrading database from version 1 to 2")), 1);
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(IndexDatabaseTest, AFileAtTheCurrentVersionWithoutTablesIsRepairedOnOpen)
{
    {
        // Only the version is set and no create step is given, so the file claims to be current
        // while holding no tables. An open that trusted the version alone would leave the query
        // below failing for want of a table.
        platform::sqlite::Schema bare;
        bare.version = kIndexSchemaVersion;
        auto empty = test::run(Database::open(inWorkspace(QStringLiteral("folvia_index.db")), bare));
        test::run(empty->close());
    }
    auto items = test::run(db.getCollectionItems(QStringLiteral("ABCD1234"), QString()));
    EXPECT_TRUE(items->isEmpty());
}

struct ColumnsCase {
    const char *name;
    std::optional<const char *> stored; // none: no row; nullptr: NULL
    bool fails;
    std::optional<std::string> handed; // the text the reader is handed
};

class CollectionColumnsTest : public IndexDatabaseTest, public ::testing::WithParamInterface<ColumnsCase> {};

// The one reader hands over the stored text as it is, whatever it holds:
// reading it as a list is the column store's part.
TEST_P(CollectionColumnsTest, HandsOverTheStoredText)
{
    const ColumnsCase &c = GetParam();
    if (c.stored) {
        auto columns = test::run(db.getColumnsDatabase());
        // The outer optional decides whether a row is inserted at all, and the inner pointer
        // whether its text is NULL. Only the second reaches this line, as an empty SqlValue.
        const platform::sqlite::SqlValue value =
            *c.stored ? platform::sqlite::SqlValue(QString::fromUtf8(*c.stored)) : platform::sqlite::SqlValue();
        test::run(columns->run([value](Connection &conn) {
            conn.execute("INSERT INTO custom_columns (collection_id, column_config) VALUES ('COLL', ?)", value);
        }));
    }
    // Stays unset unless the reader is called, which separates "no row" from "an empty text was
    // handed over".
    std::optional<std::string> handed;
    bool padded = false;
    auto reading = db.readCollectionColumns(QStringLiteral("COLL"), [&](std::string_view text) {
        handed.emplace(text);
        // The bytes just past the view may be read because the service promises this much zero
        // padding behind the text. They are checked inside the callback, while the buffer is sure
        // to be alive.
        const std::string_view after(text.data() + text.size(), IndexDatabase::kColumnTextPadding);
        padded = after.find_first_not_of('\0') == std::string_view::npos;
    });
    if (c.fails) {
        // A NULL column is an error and not an empty list, whereas broken text such as "[{" is
        // handed over without complaint.
        EXPECT_THROW(test::run(std::move(reading)), platform::AppError);
        return;
    }
    // The result says whether a row was found. With no row the reader isn't called, so the padding
    // flag also stays false.
    EXPECT_EQ(test::run(std::move(reading)), c.stored.has_value());
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(padded, c.stored.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectionColumnsTest,
                         ::testing::Values(ColumnsCase{"NoRow", std::nullopt, false, std::nullopt},
                                           ColumnsCase{"EmptyList", "[]", false, "[]"},
                                           ColumnsCase{"KeepsTheTextAsStored",
                                                       R"([{"name":"b","width":150.0,"a":1}, {"z":null}])", false,
                                                       R"([{"name":"b","width":150.0,"a":1}, {"z":null}])"},
                                           ColumnsCase{"NullText", nullptr, true, std::nullopt},
                                           ColumnsCase{"NotJson", "[{", false, "[{"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IndexDatabaseTest, StoredColumnsReadBackAsStored)
{
    const std::string text = R"([{"name":"Summary","width":150.0,"values":{"K1":"ä"}}])";
    // The writer fills a buffer supplied by the service, and the result is the size in bytes: "ä"
    // counts as two, just as in the std::string's own size. Capturing the text by reference works
    // because test::run waits for the task within this statement.
    const quint64 bytes = test::run(db.storeCollectionColumns(
        QStringLiteral("COLL"), [&text](std::string &out) { out = text; }, QStringLiteral("2024-05-01T10:00:00.000")));
    EXPECT_EQ(bytes, text.size());
    std::string stored;
    EXPECT_TRUE(test::run(
        db.readCollectionColumns(QStringLiteral("COLL"), [&stored](std::string_view t) { stored = std::string(t); })));
    EXPECT_EQ(stored, text);
    auto columns = test::run(db.getColumnsDatabase());
    const auto row = test::run(columns->run([](Connection &c) {
        return c.query("SELECT typeof(column_config) AS kind, last_modified FROM custom_columns").front();
    }));
    // The value has to be stored with SQLite's text type and not as a blob, whatever form the
    // bytes were bound in.
    EXPECT_EQ(row.text(QStringLiteral("kind")), QStringLiteral("text"));
    EXPECT_EQ(row.text(QStringLiteral("last_modified")), QStringLiteral("2024-05-01T10:00:00.000"));
}

// Lists beyond the size SQLite takes in large blocks, stored over one
// another: the text read back is the one stored, with its padding.
TEST_F(IndexDatabaseTest, LargeStoredColumnsReadBackAsStored)
{
    // The sizes are 12, 9 and 20 MiB, all stored under one key. Going down to 9 would reveal a
    // tail left over from the longer text, and going up to 20 a buffer or row that failed to grow.
    for (const std::size_t size : {std::size_t(12) << 20, std::size_t(9) << 20, std::size_t(20) << 20}) {
        std::string text(size, 'a');
        // Marks are spread over the filler so that a misplaced or repeated block can't pass as
        // equal. At i = 4093 the remainder is 13, giving 'o'; at 8186 it is 6, giving 'h'. No mark
        // is ever the filler 'a'.
        for (std::size_t i = 0; i < size; i += 4093)
            text[i] = char('b' + i % 20);
        test::run(db.storeCollectionColumns(
            QStringLiteral("COLL"),
            [&text](storage::ColumnTextBuffer &out) { std::memcpy(out.resize(text.size()), text.data(), text.size()); },
            QStringLiteral("2024-05-01T10:00:00.000")));
        storage::ColumnText stored;
        EXPECT_TRUE(test::run(db.readCollectionColumns(QStringLiteral("COLL"),
                                                       [&stored](storage::ColumnText t) { stored = std::move(t); })));
        // Stops here on a wrong size, because the padding check below uses it to find the end of
        // the text.
        ASSERT_EQ(stored.size, size);
        EXPECT_TRUE(stored.view() == text);
        const std::string_view after(stored.block.get() + stored.size, IndexDatabase::kColumnTextPadding);
        EXPECT_EQ(after.find_first_not_of('\0'), std::string_view::npos);
    }
}

TEST_F(IndexDatabaseTest, CloseAndDeleteFilesRemovesBothDatabasesAndTheNextUseStartsFresh)
{
    // These two writes open both databases, so the deletion has live handles to close as well as
    // files to remove.
    test::run(db.upsertItem(topLevelItem()));
    test::run(db.storeCollectionColumns(
        QStringLiteral("C1"), [](std::string &out) { out = "[]"; }, QStringLiteral("2024-05-01T10:00:00.000")));
    const QString indexPath = db.indexDatabasePath();
    const QString columnsPath = db.columnsDatabasePath();
    // Side files are planted by hand so that their removal is tested without depending on the
    // journal mode. One left behind could later be taken as belonging to a new database of the
    // same name.
    writeFile(indexPath + QStringLiteral("-journal"), "stale");
    writeFile(columnsPath + QStringLiteral("-wal"), "stale");

    test::run(db.closeAndDeleteFiles());

    for (const QString &path :
         {indexPath, indexPath + QStringLiteral("-journal"), columnsPath, columnsPath + QStringLiteral("-wal")})
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(Database::openConnections(indexPath), 0);
    EXPECT_EQ(Database::openConnections(columnsPath), 0);
    EXPECT_FALSE(db.hasIndexHandle());
    EXPECT_FALSE(db.hasColumnsHandle());
    EXPECT_FALSE(db.isOpening());

    // Both databases open again on demand and are empty: no row for the collection, and no items.
    EXPECT_FALSE(test::run(db.readCollectionColumns(QStringLiteral("C1"), [](std::string_view) {})));
    EXPECT_TRUE(test::run(db.getCollectionItems(QStringLiteral("C1"), QString()))->isEmpty());
}

TEST_F(IndexDatabaseTest, DeletingTheIndexAloneKeepsTheColumnsDatabaseOpenWithItsLists)
{
    test::run(db.upsertItem(topLevelItem()));
    test::run(db.storeCollectionColumns(
        QStringLiteral("C1"), [](std::string &out) { out = "[1]"; }, QStringLiteral("2024-05-01T10:00:00.000")));
    const QString indexPath = db.indexDatabasePath();
    writeFile(indexPath + QStringLiteral("-wal"), "stale");

    test::run(db.closeAndDeleteIndexFiles());

    EXPECT_FALSE(QFile::exists(indexPath));
    EXPECT_FALSE(QFile::exists(indexPath + QStringLiteral("-wal")));
    EXPECT_EQ(Database::openConnections(indexPath), 0);
    EXPECT_FALSE(db.hasIndexHandle());
    // The columns handle must survive, since only the index is being rebuilt and the stored lists
    // can't be derived from it.
    EXPECT_TRUE(db.hasColumnsHandle());
    EXPECT_FALSE(db.isOpening());
    std::string stored;
    EXPECT_TRUE(test::run(
        db.readCollectionColumns(QStringLiteral("C1"), [&stored](std::string_view t) { stored = std::string(t); })));
    EXPECT_EQ(stored, "[1]");
    EXPECT_TRUE(test::run(db.getCollectionItems(QStringLiteral("C1"), QString()))->isEmpty());
}

TEST_F(IndexDatabaseTest, CloseAndDeleteFilesRenamesThenDeletesALegacyFile)
{
    writeFile(inWorkspace(QStringLiteral("folvia_columns")), "legacy");
    // Nothing has been opened yet. The old file must still go, or the next path lookup would
    // rename it and bring the deleted lists back.
    test::run(db.closeAndDeleteFiles());
    EXPECT_FALSE(QFile::exists(inWorkspace(QStringLiteral("folvia_columns"))));
    EXPECT_FALSE(QFile::exists(inWorkspace(QStringLiteral("folvia_columns.db"))));
}

TEST_F(IndexDatabaseTest, AFailedDeletionReachesTheCallerAndLeavesTheServiceAbleToReopen)
{
    test::run(db.upsertItem(topLevelItem()));
    // A non-empty directory where the columns file should be cannot be
    // deleted, even by root.
    const QString columnsPath = db.columnsDatabasePath();
    QDir().mkpath(columnsPath);
    writeFile(QDir(columnsPath).filePath(QStringLiteral("inside")), "x");

    // The columns database was never opened here, so the failure comes from deleting its path and
    // not from closing it.
    EXPECT_THROW(test::run(db.closeAndDeleteFiles()), platform::AppError);
    EXPECT_FALSE(db.isOpening());
    EXPECT_FALSE(db.hasIndexHandle());
    EXPECT_EQ(Database::openConnections(db.indexDatabasePath()), 0);

    // The index opens again and has no rows, so its file was already deleted when the columns path
    // failed: the deletion isn't undone as a whole. The empty list of waits shows that the
    // reopening worked at the first attempt.
    auto rows = test::run(db.withRetry([](Connection &c) { return c.query("SELECT * FROM items"); }));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(sleeper.waits.empty());
}

} // namespace
