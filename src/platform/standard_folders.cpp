// SPDX-License-Identifier: MIT
#include "standard_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace folvia::platform {

StandardFolders StandardFolders::fromSystem()
{
    StandardFolders folders;
    folders.appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    folders.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    folders.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // writableLocation() gives an empty string when the platform cannot name a place; appData then
    // stays empty and nothing is created. The other two folders are only looked up.
    if (!folders.appData.isEmpty())
        QDir().mkpath(folders.appData);
    return folders;
}

StandardFolders StandardFolders::under(const QString &root)
{
    StandardFolders folders;
    folders.appData = QDir(root).filePath(QStringLiteral("appdata"));
    folders.documents = QDir(root).filePath(QStringLiteral("documents"));
    folders.downloads = QDir(root).filePath(QStringLiteral("downloads"));
    // mkpath() makes missing parents too, so root itself need not exist yet.
    QDir().mkpath(folders.appData);
    QDir().mkpath(folders.documents);
    QDir().mkpath(folders.downloads);
    return folders;
}

QString joinPath(const QString &folder, const QString &name)
{
    QString base = folder;
    // Qt paths use "/" even where the native separator differs, so either one counts as an end:
    // "data/" and "a.db" give "data/a.db".
    if (!base.endsWith(QLatin1Char('/')) && !base.endsWith(QDir::separator()))
        base += QDir::separator();
    return base + name;
}

} // namespace folvia::platform
