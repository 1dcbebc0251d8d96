// SPDX-License-Identifier: MIT
#include "export_folder.h"

#include <platform/errors.h>

#include <QDir>
#include <QFileInfo>

namespace folvia::exporting {

// Resolves path to its absolute parent, so a relative path works too; a folder that already exists
// passes without an error.
void ensureParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw platform::AppError(QStringLiteral("Cannot create the folder %1").arg(folder));
}

} // namespace folvia::exporting
