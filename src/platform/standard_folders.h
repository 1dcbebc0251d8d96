// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::platform {

// The per-user folders the program writes to. Services take a copy, so tests
// point them at temporary folders.
struct StandardFolders {
    QString appData;   // application-support folder (databases when no workspace is set)
    QString documents; // the user's documents folder (error log)
    QString downloads; // the user's downloads folder (installer downloads)

    // The platform's folders; appData is created when missing.
    static StandardFolders fromSystem();
    // All three as sub-folders of root (tests).
    static StandardFolders under(const QString &root);
};

// Joins a folder and a file name with the platform's separator.
QString joinPath(const QString &folder, const QString &name);

} // namespace folvia::platform
