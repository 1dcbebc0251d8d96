// SPDX-License-Identifier: MIT
#include <storage/workspace_upgrade.h>

#include <storage/index_schema.h>
#include <storage/vector_schema.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/sqlite/database.h>

#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace folvia;
using platform::sqlite::Connection;
using platform::sqlite::Database;
using platform::sqlite::DatabasePtr;
using platform::sqlite::Schema;
using storage::WorkspaceUpgrade;
namespace status = storage::upgrade_status;

namespace {

// Everything but the version keeps its default, so a database opened with this gets no table
// definitions from the helpers below. makeOldLayout creates its tables itself, and the other
// helpers only look at what the upgrade left.
Schema versionOnly(int version)
{
    Schema schema;
    schema.version = version;
    return schema;
}

// Opens its own connection, reads the names and closes again, so it must be given the version the
// file is expected to carry.
QStringList tablesOf(const QString &path, int version)
{
    auto opening = Database::open(path, versionOnly(version));
    DatabasePtr db = test::run(std::move(opening));
    auto listing = db->run([](Connection &c) {
        QStringList names;
        // The first seven characters are compared because SQLite reserves the prefix "sqlite_" for
        // internal tables such as sqlite_sequence; in a LIKE pattern the underscore would match
        // any character. The sorting lets callers compare whole lists.
        for (const auto &row : c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> "
                                       "'sqlite_' ORDER BY name"))
            names.append(row.text(QStringLiteral("name")));
        return names;
    });
    QStringList names = test::run(std::move(listing));
    // Closed before returning, so the helper holds no connection when the test next upgrades,
    // renames or removes the file.
    test::run(db->close());
    return names;
}

// The query must yield at least one row whose first column is an integer. A count(*) query does so
// even on an empty table; another value type would make std::get throw.
qint64 countRows(const QString &path, int version, std::string_view sql)
{
    auto opening = Database::open(path, versionOnly(version));
    DatabasePtr db = test::run(std::move(opening));
    // The lambda captures its own string, so it does not depend on the buffer behind the view.
    const std::string query(sql);
    auto counting = db->run([query](Connection &c) { return c.query(query).front().at(0); });
    const auto value = test::run(std::move(counting));
    test::run(db->close());
    return std::get<qint64>(value);
}

// Kept in alphabetical order, because tablesOf sorts by name and the lists are compared element by
// element.
const QStringList kVectorTableNames{QStringLiteral("vectors_abstract"), QStringLiteral("vectors_highlights"),
                                    QStringLiteral("vectors_notes"), QStringLiteral("vectors_pdf_content")};

struct UpgradeFixture : ::testing::Test, test::TempWorkspace {
    QString folder;
    // Collects over all runs within one test, so a test that runs the upgrade twice has to check
    // or clear it in between.
    QStringList statuses;

    // Points the workspace at a folder of its own. The folder exists but is empty; each test puts
    // in the files it needs.
    void SetUp() override
    {
        folder = root.file(QStringLiteral("workspace"));
        QDir().mkpath(folder);
        keyValues.setString(QString::fromLatin1(storage::kDatabaseDirectoryKey), folder);
    }

    QString file(const QString &name) const { return QDir(folder).filePath(name); }
    QString indexPath() const { return file(QStringLiteral("folvia_index.db")); }
    QString vectorsPath() const { return file(QStringLiteral("folvia_vectors.db")); }

    // An index database of the older layout: index tables, the four vector
    // tables, a vector in items.vector_value and one row in each vector table.
    void makeOldLayout(const QString &path, bool withVectors = true)
    {
        auto opening = Database::open(path, versionOnly(storage::kIndexSchemaVersion));
        DatabasePtr db = test::run(std::move(opening));
        auto filling = db->transaction([withVectors](Connection &c) {
            storage::createSchema(c, storage::kIndexSchemaVersion);
            // The filled vector_value gives the cleanup something to clear; expectSplitDone later
            // wants the row kept and this column null.
            c.execute("INSERT INTO items (item_key, title, vector_value) VALUES (?, ?, ?)", QStringLiteral("ITEM0001"),
                      QStringLiteral("A title"), QStringLiteral("[0.1, 0.2]"));
            // Leaves a database with index tables and one item but without vector tables.
            if (!withVectors)
                return;
            for (const auto &table : storage::kVectorTables)
                c.execute(table.createTable);
            // One row here and one in vectors_notes are what expectSplitDone counts in the vectors
            // database after the split.
            c.execute("INSERT INTO vectors_abstract (key, vector, parent_key, group_id, content_type) "
                      "VALUES (?, ?, ?, ?, ?)",
                      QStringLiteral("ITEM0001_abstract_1"), QByteArray(64, '\1'), QStringLiteral("ITEM0001"),
                      QString(), QStringLiteral("abstract"));
            c.execute("INSERT INTO vectors_notes (key, vector, parent_key, group_id, content_type) "
                      "VALUES (?, ?, ?, ?, ?)",
                      QStringLiteral("NOTE0001_note_1"), QByteArray(64, '\2'), QStringLiteral("ITEM0001"), QString(),
                      QStringLiteral("note"));
        });
        test::run(std::move(filling));
        // The file is closed before the upgrade renames or copies it and before a test measures
        // its size.
        test::run(db->close());
    }

    // The copier can be swapped to make the copy step fail; by default the real one runs. The
    // upgrade object is a local, which works because test::run returns only after the task has
    // ended.
    WorkspaceUpgrade::Outcome runUpgrade(WorkspaceUpgrade::FileCopier copier = &WorkspaceUpgrade::copyFileDurably)
    {
        WorkspaceUpgrade upgrade(paths, std::move(copier));
        auto running = upgrade.run([this](const QString &s) { statuses.append(s); });
        return test::run(std::move(running));
    }

    // Returns the printable text of the exception, or an empty string when the upgrade succeeds,
    // so a comparison with an expected message also fails if nothing was thrown.
    QString failureOf(WorkspaceUpgrade::FileCopier copier)
    {
        try {
            runUpgrade(std::move(copier));
        } catch (const std::exception &error) {
            return platform::printable(error);
        }
        return QString();
    }

    // The end state shared by the tests that start from a full older layout: vectors in one file,
    // items in the other, no part file, and the upgrade marked as done.
    void expectSplitDone()
    {
        // Equality, not containment: the vectors database starts as a copy of the index file, so
        // any index table left in it would show here.
        EXPECT_EQ(tablesOf(vectorsPath(), storage::kVectorsSchemaVersion), kVectorTableNames);
        EXPECT_EQ(countRows(vectorsPath(), 1, "SELECT count(*) FROM vectors_abstract"), 1);
        EXPECT_EQ(countRows(vectorsPath(), 1, "SELECT count(*) FROM vectors_notes"), 1);
        const QStringList indexTables = tablesOf(indexPath(), storage::kIndexSchemaVersion);
        for (const QString &name : kVectorTableNames)
            EXPECT_FALSE(indexTables.contains(name)) << qPrintable(name);
        EXPECT_TRUE(indexTables.contains(QStringLiteral("items")));
        EXPECT_EQ(countRows(indexPath(), 2, "SELECT count(*) FROM items"), 1);
        // Together with the count above, this shows that the item survived and only its vector was
        // cleared.
        EXPECT_EQ(countRows(indexPath(), 2, "SELECT count(*) FROM items WHERE vector_value IS NOT NULL"), 0);
        EXPECT_FALSE(QFileInfo::exists(file(WorkspaceUpgrade::partFileName())));
        EXPECT_EQ(keyValues.getBool(QString::fromLatin1(storage::kDatabaseUpgradeCompletedKey)), true);
        EXPECT_FALSE(storage::needsDatabaseUpgrade(paths));
    }
};

TEST_F(UpgradeFixture, SplitsAnOlderWorkspaceIntoTwoDatabases)
{
    makeOldLayout(indexPath());
    // Without this check, a layout the upgrade does not recognise would fail later and less
    // clearly.
    ASSERT_TRUE(storage::needsDatabaseUpgrade(paths));
    // The capture has to exist before the run, since the messages are logged during it.
    platform::DebugLogCapture log;

    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);

    // The renaming status is absent because the index file already has its current name.
    EXPECT_EQ(statuses,
              (QStringList{status::kChecking, status::kCreatingVectors, status::kCleaningUp, status::kComplete}));
    expectSplitDone();
    EXPECT_TRUE(log.contains(QStringLiteral("Cleared vector_value column from items table")));
    EXPECT_TRUE(log.contains(QStringLiteral("Dropped vector table from main DB if exists: vectors_abstract")));
    EXPECT_TRUE(log.contains(QStringLiteral("Dropped non-vector table from vectors DB if exists: highlights_table")));
    EXPECT_TRUE(log.contains(QStringLiteral("Vectors database size after cleanup: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Main database size after cleanup: ")));
}

TEST_F(UpgradeFixture, RenamesTheLegacyIndexFileFirst)
{
    // The legacy name has no extension. The upgrade must rename the file before it looks for
    // vectors, which is why the renaming status comes second below.
    makeOldLayout(file(QStringLiteral("folvia_index")));

    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);

    EXPECT_EQ(statuses, (QStringList{status::kChecking, status::kRenaming, status::kCreatingVectors,
                                     status::kCleaningUp, status::kComplete}));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("folvia_index"))));
    expectSplitDone();
}

TEST_F(UpgradeFixture, AnIncompleteCopyLeavesTheWorkspaceToBeUpgradedAgain)
{
    makeOldLayout(indexPath());
    const qint64 indexSize = QFileInfo(indexPath()).size();
    // Makes a real copy, cuts 100 bytes off its end and reports the shorter length, so the file
    // and the returned count agree. An index of 40960 bytes would be reported as 40860.
    auto shortCopy = [](const QString &from, const QString &to) {
        const qint64 written = WorkspaceUpgrade::copyFileDurably(from, to);
        QFile part(to);
        part.resize(written - 100);
        return written - 100;
    };

    const QString failure = failureOf(shortCopy);

    EXPECT_EQ(failure, QStringLiteral("Exception: Vector database copy incomplete: expected %1 bytes but got %2 bytes")
                           .arg(indexSize)
                           .arg(indexSize - 100));
    // A vectors database must not appear under its final name until the copy is known to be
    // complete.
    EXPECT_FALSE(QFileInfo::exists(vectorsPath()));
    EXPECT_FALSE(QFileInfo::exists(file(WorkspaceUpgrade::partFileName())));
    // The index still has its vector tables, so nothing was dropped from the only full copy.
    EXPECT_TRUE(tablesOf(indexPath(), 2).contains(QStringLiteral("vectors_abstract")));
    EXPECT_TRUE(storage::needsDatabaseUpgrade(paths));
    // The flag must be absent altogether, which is not the same as stored as false.
    EXPECT_FALSE(keyValues.getBool(QString::fromLatin1(storage::kDatabaseUpgradeCompletedKey)).has_value());

    statuses.clear();
    // The same workspace, now with the real copier, shows that the failed run left a state the
    // upgrade can start from again.
    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);
    expectSplitDone();
}

TEST_F(UpgradeFixture, AFailingCopyRemovesItsPartFile)
{
    makeOldLayout(indexPath());
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit a copier returning a byte count. Unwinding destroys the QFile, so the handle
    // is closed before the upgrade removes the part file.
    auto diskFull = [](const QString &from, const QString &to) -> qint64 {
        QFile part(to);
        part.open(QIODevice::WriteOnly);
        part.write(QByteArray(10, 'x'));
        throw platform::AppError(QStringLiteral("No space left on device: ") + from);
    };

    EXPECT_TRUE(failureOf(diskFull).startsWith(QStringLiteral("Exception: No space left on device")));
    EXPECT_FALSE(QFileInfo::exists(file(WorkspaceUpgrade::partFileName())));
    EXPECT_FALSE(QFileInfo::exists(vectorsPath()));
}

TEST_F(UpgradeFixture, ALeftoverPartFileFromAnInterruptedRunIsReplaced)
{
    makeOldLayout(indexPath());
    QFile part(file(WorkspaceUpgrade::partFileName()));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // These bytes are no database, so the run can succeed only by replacing them, not by
    // continuing or adopting them.
    part.write("half a copy");
    // Closing flushes the bytes and releases the file before the upgrade touches it.
    part.close();

    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);
    expectSplitDone();
}

TEST_F(UpgradeFixture, WorkspacesWithoutStoredVectorsEndWithAVectorsDatabase)
{
    // No index database at all: none is created, the vectors database is.
    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);
    EXPECT_FALSE(QFileInfo::exists(indexPath()));
    EXPECT_EQ(tablesOf(vectorsPath(), 1), kVectorTableNames);
    // No creating-vectors status, since there was nothing to copy. Checked before the second run,
    // which appends to the same list.
    EXPECT_EQ(statuses, (QStringList{status::kChecking, status::kCleaningUp, status::kComplete}));

    // An index database that never held vector tables.
    QFile::remove(vectorsPath());
    makeOldLayout(indexPath(), false);
    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::Completed);
    EXPECT_EQ(tablesOf(vectorsPath(), 1), kVectorTableNames);
    EXPECT_TRUE(tablesOf(indexPath(), 2).contains(QStringLiteral("items")));
}

TEST_F(UpgradeFixture, NoWorkspaceFolderDoesNothing)
{
    // Undoes what SetUp stored, leaving the workspace without a chosen folder.
    keyValues.remove(QString::fromLatin1(storage::kDatabaseDirectoryKey));
    EXPECT_FALSE(storage::needsDatabaseUpgrade(paths));
    EXPECT_EQ(runUpgrade(), WorkspaceUpgrade::Outcome::NoWorkspaceFolder);
    // The run stops before it reports even the checking status.
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_FALSE(keyValues.getBool(QString::fromLatin1(storage::kDatabaseUpgradeCompletedKey)).has_value());
}

} // namespace
