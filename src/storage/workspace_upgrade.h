// SPDX-License-Identifier: MIT
#pragma once

#include <storage/workspace_paths.h>

#include <platform/key_value_store.h>

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace folvia::storage {

// The texts the upgrade reports while it runs, in the order a full run shows
// them, and the texts of its two ways to fail.
namespace upgrade_status {
inline const QString kChecking = QStringLiteral("Checking database files...");
inline const QString kRenaming = QStringLiteral("Renaming database file...");
inline const QString kCreatingVectors = QStringLiteral("Creating vectors database...");
inline const QString kCleaningUp = QStringLiteral("Cleaning up databases...");
inline const QString kComplete = QStringLiteral("Database upgrade complete");
inline const QString kNoDirectory = QStringLiteral("Error: Database directory not found");
inline const QString kErrorPrefix = QStringLiteral("Error upgrading database: ");
inline const QString kNotificationPrefix = QStringLiteral("Failed to upgrade database: ");
} // namespace upgrade_status

// True when a workspace folder is set and it holds no vectors database yet
// (an older workspace whose index database still carries the vectors). Never
// fails: a failure is logged and counts as false.
bool needsDatabaseUpgrade(const WorkspacePaths &paths);

// Records in the key-value store that an upgrade finished.
void markDatabaseUpgradeCompleted(platform::KeyValueStore &keyValues);

// The one-time move of an older workspace, whose index database also held the
// vector tables, to a separate vectors database. Free of any interface: the
// screen that runs it passes a status callback.
//
// The vectors database appears under its final name only once it is complete
// and cleaned: the copy is made as "folvia_vectors.db.part", checked for its
// length, cleaned, and then renamed. A run that fails before that leaves the
// workspace as it found it (the index database untouched), so the next start
// upgrades it again. A workspace that never had an index database, or whose
// index database has no vector tables, still ends with a vectors database
// holding the four vector tables.
class WorkspaceUpgrade {
public:
    enum class Outcome { Completed, NoWorkspaceFolder };

    using StatusSink = std::function<void(const QString &status)>;
    // Copies from into to as one stream and gives the bytes written; runs on
    // a worker thread. A failure raises.
    using FileCopier = std::function<qint64(const QString &from, const QString &to)>;

    explicit WorkspaceUpgrade(WorkspacePaths &paths, FileCopier copier = &copyFileDurably);

    // Runs the upgrade and gives Completed (the key-value marker written) or
    // NoWorkspaceFolder (nothing done). Every other failure is raised; status
    // receives each step's text on the event loop's thread.
    QCoro::Task<Outcome> run(StatusSink status);

    // The copy the upgrade uses: a 1 MiB buffer loop, flushed and synced to
    // the disk before it returns. Raises AppError on any read or write failure.
    static qint64 copyFileDurably(const QString &from, const QString &to);

    static QString partFileName();

private:
    QCoro::Task<> copyIndexToPart(QString indexPath, QString partPath);
    QCoro::Task<> cleanVectorsDatabase(QString path);
    QCoro::Task<> cleanIndexDatabase(QString path);

    WorkspacePaths *m_paths;
    FileCopier m_copier;
};

} // namespace folvia::storage
