// SPDX-License-Identifier: MIT
#include "workspace_setup.h"

#include "index_schema.h"
#include "vector_schema.h"
#include "vector_store.h"

#include <platform/debug_log.h>
#include <platform/error_text.h>
#include <platform/errors.h>
#include <platform/sqlite/database.h>
#include <platform/standard_folders.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace folvia::storage {

namespace {

// Sets up the databases in a chosen workspace folder. updateDatabasePaths first has prepareFolder
// prove that files can be written and removed there, then asks holdsAnyDatabase whether the folder
// is new, opens the preferences in it, and only for a new folder has createVectorsDatabase make
// the vectors file. A failure in these steps is logged and leaves as an AppError carrying the
// original text; nothing made before it is removed here.
void prepareFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        throw platform::AppError(QStringLiteral("The path is a file, not a folder: ") + folder);
    if (!info.exists() && !QDir().mkpath(folder))
        throw platform::AppError(QStringLiteral("The folder cannot be created: ") + folder);
    // A name of our own: a user's file in the folder is never overwritten.
    QTemporaryFile probe(platform::joinPath(folder, QStringLiteral(".folvia-write-test-XXXXXX")));
    probe.setAutoRemove(true);
    // Writes four real bytes instead of asking for permissions; the flush pushes them out of Qt's
    // buffer, so a failed write shows here.
    if (!probe.open() || probe.write("test") != 4 || !probe.flush())
        throw platform::AppError(QStringLiteral("The folder cannot be written to: ") + folder);
    probe.close();
    // SQLite creates and deletes journal files beside a database, so removal is tested as well.
    if (!probe.remove())
        throw platform::AppError(QStringLiteral("The folder does not allow removing files: ") + folder);
}

bool holdsAnyDatabase(const QString &folder)
{
    const QDir dir(folder);
    const QString index = QString::fromLatin1(kIndexDatabaseBaseName);
    // An index counts under its bare base name as well as with the extension.
    return dir.exists(index) || dir.exists(index + QLatin1StringView(kDatabaseFileExtension)) ||
           dir.exists(QString::fromLatin1(kVectorsDatabaseFileName));
}

// Takes folder by value, since a reference parameter of a coroutine could dangle after a
// suspension.
QCoro::Task<> createVectorsDatabase(QString folder)
{
    const QString path = platform::joinPath(folder, QString::fromLatin1(kVectorsDatabaseFileName));
    auto opening = platform::sqlite::Database::open(path, VectorStore::schema());
    platform::sqlite::DatabasePtr database = co_await std::move(opening);
    // Opening alone creates the file with its schema, so the handle is not kept.
    auto closing = database->close();
    co_await std::move(closing);
}

} // namespace

QCoro::Task<> updateDatabasePaths(PreferencesStore &preferences, QString folder)
{
    try {
        prepareFolder(folder);
        // Asked before the preferences database is made there: a folder with
        // only that file is new, one with an index is an older workspace.
        const bool fresh = !holdsAnyDatabase(folder);
        platform::debugLog(QStringLiteral("Got DBpreferences instance"));
        auto opening = preferences.init(folder);
        co_await std::move(opening);
        platform::debugLog(QStringLiteral("After init"));
        // A folder with an index but no vectors file is not new, so none is made for it here.
        if (fresh) {
            auto creating = createVectorsDatabase(folder);
            co_await std::move(creating);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        platform::debugLog(QStringLiteral("Error in _updateDatabasePaths: "), failure);
        throw platform::AppError(QStringLiteral("Failed to initialize databases: ") + platform::messageText(failure));
    }
}

} // namespace folvia::storage
