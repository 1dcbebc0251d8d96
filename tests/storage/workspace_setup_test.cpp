// SPDX-License-Identifier: MIT
#include <storage/workspace_setup.h>

#include <storage/preferences_store.h>
#include <storage/vector_schema.h>
#include <storage/workspace_paths.h>

#include <platform/errors.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>

#include <support/service_doubles.h>
#include <support/temp_workspace.h>
#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// A home with the preferences store already open on the application-support
// folder, as the start's credential load leaves it on a first run.
struct SetupHome : test::TempWorkspace {
    test::PlainProtector protector;
    test::RecordingSleeper sleeper;
    // Members are built in declaration order, so protector and sleeper stand above the store that
    // takes them; paths comes from the base and exists before all three.
    storage::PreferencesStore preferences{paths, protector, sleeper};

    // The write makes the store open its database in the application-data folder. The value
    // "earlier" then marks that database: a test that reads it back is still on the first one, and
    // a test that gets nothing has moved.
    SetupHome()
    {
        QDir().mkpath(folders.appData);
        test::run(preferences.setString(QStringLiteral("api"), QStringLiteral("earlier")));
    }

    QString folder(const QString &relative) const { return QDir(root.path()).filePath(relative); }

    // Creates missing parent folders first, so a test can name a file in a folder that does not
    // exist yet. Existing content is replaced.
    void write(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The workspace's own files and anything else left in the folder.
    static QStringList entries(const QString &folder)
    {
        // Hidden files are listed too, so a leftover dot file would show up in a comparison.
        // Subfolders are not.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

// A folder 250 characters long, in components a file system accepts.
QString longFolder(const QString &base)
{
    QString path = base;
    // Each pass adds a slash and up to 60 letters, and 249 leaves room for that slash. A base of
    // 100 characters grows to 161, then 222, then takes 27 letters to reach 250.
    while (path.size() < 250)
        path += QStringLiteral("/") + QString(std::min<qsizetype>(60, 249 - path.size()), QLatin1Char('w'));
    // Matters only for a base already longer than 250, which skips the loop.
    return path.left(250);
}

TEST(WorkspaceSetup, AChosenFolderGetsItsOwnDatabasesAndKeepsTheUsersFiles)
{
    SetupHome home;
    // A name with a space, a nested path in several scripts and a very long path. One home serves
    // all three, so the later rounds switch away from a chosen folder, not from the first one.
    const QStringList folders{
        home.folder(QStringLiteral("Research Library")),
        home.folder(QStringLiteral("Forschung/Übersicht 研究 наука")),
        longFolder(home.folder(QStringLiteral("deep"))),
    };
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        // A file of the user's with the name an older write test used.
        home.write(QDir(folder).filePath(QStringLiteral("test.txt")), "mine");
        test::run(storage::updateDatabasePaths(home.preferences, folder));

        EXPECT_EQ(home.preferences.databasePath(), QDir(folder).filePath(QStringLiteral("folvia_preferences")));
        // The exact list also proves that no journal, probe or temporary file stays behind.
        EXPECT_EQ(SetupHome::entries(folder), (QStringList{"folvia_preferences", "folvia_vectors.db", "test.txt"}));
        QFile mine(QDir(folder).filePath(QStringLiteral("test.txt")));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
        EXPECT_EQ(mine.readAll(), QByteArray("mine"));
        // What the wizard stores from now on lands in the chosen folder.
        test::run(home.preferences.setString(QStringLiteral("userId"), QStringLiteral("4754")));
        // The key was written only to the application-data database, so finding nothing shows that
        // the chosen folder got a new database and not a copy.
        EXPECT_EQ(test::run(home.preferences.getString(QStringLiteral("api"))), std::nullopt);
        // Recording the folder is the caller's, after success.
        EXPECT_EQ(home.paths.databaseDirectory(), std::nullopt);
    }
}

TEST(WorkspaceSetup, AFolderThatCannotBeUsedLeavesTheWorkspaceInUse)
{
    SetupHome home;
    const QString file = home.folder(QStringLiteral("notes.pdf"));
    home.write(file, "%PDF");
    // The first path is a regular file and the second lies below one, so neither can become a
    // folder.
    const QStringList folders{file, QDir(file).filePath(QStringLiteral("inside"))};
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        try {
            test::run(storage::updateDatabasePaths(home.preferences, folder));
            // This records a failure without throwing, so the handler below does not swallow it
            // and the loop goes on to the next folder.
            ADD_FAILURE() << "no failure";
        } catch (const platform::AppError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("Failed to initialize databases: ")))
                << error.message().toStdString();
        }
        // The store must still answer from its first database after the failed switch, not just
        // report the old path.
        EXPECT_EQ(test::run(home.preferences.getString(QStringLiteral("api"))), QStringLiteral("earlier"));
        EXPECT_EQ(home.preferences.databasePath(),
                  QDir(home.folders.appData).filePath(QStringLiteral("folvia_preferences")));
    }
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("%PDF"));
}

TEST(WorkspaceSetup, AFolderHoldingAnotherWorkspaceIsUsedAsItIs)
{
    SetupHome home;
    const QString other = home.folder(QStringLiteral("other"));
    {
        // A separate settings file keeps the other folder out of home's own key-value store. The
        // block ends this second store before home's store is pointed at the same folder.
        platform::SettingsKeyValueStore keyValues(home.root.file(QStringLiteral("other.ini")));
        keyValues.setString(QStringLiteral("database_directory"), other);
        storage::WorkspacePaths paths(keyValues, home.folders);
        test::PlainProtector protector;
        storage::PreferencesStore preferences(paths, protector, home.sleeper);
        test::run(preferences.setString(QStringLiteral("embedding-model"), QStringLiteral("voyage-3")));
    }
    // An older workspace whose index still holds the vectors: the upgrade
    // must still find it without a vectors database.
    home.write(QDir(other).filePath(QStringLiteral("folvia_index.db")), QByteArray());

    test::run(storage::updateDatabasePaths(home.preferences, other));
    EXPECT_EQ(test::run(home.preferences.getString(QStringLiteral("embedding-model"))), QStringLiteral("voyage-3"));
    // The first test expects folvia_vectors.db in a fresh folder; here the index file, though
    // empty, is enough to keep it from being created.
    EXPECT_EQ(SetupHome::entries(other), (QStringList{"folvia_index.db", "folvia_preferences"}));
    EXPECT_EQ(test::run(home.preferences.getString(QStringLiteral("api"))), std::nullopt);
}

} // namespace
