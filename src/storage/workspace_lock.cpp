// SPDX-License-Identifier: MIT
#include "workspace_lock.h"

#include "database_files.h"

#include <platform/debug_log.h>
#include <platform/standard_folders.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace folvia::storage {

namespace {

// Keeps a QLockFile in m_held for each folder locked so far. acquire makes the folder if needed,
// returns early when holds finds it, and otherwise tries the lock once without waiting. Folders
// are compared by canonical path, so a link and its target count as one; a path that cannot be
// resolved is compared in its cleaned absolute form.
QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

} // namespace

WorkspaceInUseError::WorkspaceInUseError(const QString &folder)
    : AppError(QStringLiteral("The workspace is already open in another copy of Folvia: %1\n"
                              "Close Folvia there, then try again.")
                   .arg(QDir::toNativeSeparators(folder)))
{
}

// Kept behind a unique_ptr because QLockFile can be neither copied nor moved; destroying it
// releases the lock.
struct WorkspaceLock::Held {
    QString folder;
    QLockFile file;

    Held(QString canonical, const QString &path) : folder(std::move(canonical)), file(path) {}
};

WorkspaceLock::WorkspaceLock() = default;
WorkspaceLock::~WorkspaceLock() = default;

bool WorkspaceLock::holds(const QString &folder) const
{
    const QString canonical = canonicalFolder(folder);
    for (const auto &held : m_held)
        if (held->folder == canonical)
            return true;
    return false;
}

void WorkspaceLock::acquire(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    // A second QLockFile on the same folder would fail against this object's own lock and be
    // reported as another copy.
    if (holds(folder))
        return;
    auto held = std::make_unique<Held>(canonicalFolder(folder),
                                       platform::joinPath(folder, QString::fromLatin1(kWorkspaceLockFileName)));
    // Only a lock whose program is gone is stale: a program may hold its
    // workspace for days.
    held->file.setStaleLockTime(0);
    if (held->file.tryLock(0)) {
        m_held.push_back(std::move(held));
        return;
    }
    // Only a lock held elsewhere stops the caller; other errors fall through to the debug line.
    if (held->file.error() == QLockFile::LockFailedError)
        throw WorkspaceInUseError(folder);
    platform::debugLog(QStringLiteral("The workspace cannot be locked, going on without: ") +
                       QDir::toNativeSeparators(folder));
}

} // namespace folvia::storage
