// SPDX-License-Identifier: MIT
#pragma once

#include <platform/errors.h>

#include <QString>

#include <memory>
#include <vector>

class QLockFile;

namespace folvia::storage {

// Another program holds the workspace. Prints as its message alone, which
// is meant for the user.
class WorkspaceInUseError : public platform::AppError {
public:
    explicit WorkspaceInUseError(const QString &folder);
    QString printable() const override { return message(); }
};

// One program at a time on a workspace folder: each writes the whole list
// of a collection's columns, so two on one folder undo each other's work.
// The lock is a file in the folder (kWorkspaceLockFileName) held while the
// program runs. A lock left behind by a program that ended without letting
// go (a crash, a kill) is taken over: the process it names is gone. Locks
// are let go when the object goes. Use it on one thread.
class WorkspaceLock {
public:
    WorkspaceLock();
    ~WorkspaceLock();
    WorkspaceLock(const WorkspaceLock &) = delete;
    WorkspaceLock &operator=(const WorkspaceLock &) = delete;

    // Takes the folder's lock, keeping those already held: at the start,
    // and when the workspace moves to another folder, whose lock is taken
    // before the old one is let go. The old one goes only with this object
    // (when the program ends), since the databases opened there stay open
    // until then. Throws WorkspaceInUseError when another program holds the
    // lock. A folder that does not exist yet is made first; one where no
    // lock file can be made (a folder that cannot be written) goes unlocked,
    // with a debug line: no program writes its databases there, and what
    // fails there is reported where it fails, as it always was.
    void acquire(const QString &folder);

    // True when this object holds the folder's lock.
    bool holds(const QString &folder) const;

private:
    struct Held;
    std::vector<std::unique_ptr<Held>> m_held;
};

} // namespace folvia::storage
