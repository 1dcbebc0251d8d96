// SPDX-License-Identifier: MIT
#include "export_file_names.h"

namespace folvia::exporting {

namespace {

bool refusedInFileName(QChar c)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    return c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c);
}

} // namespace

QString exportTimeStamp(const QDateTime &localTime)
{
    return localTime.toString(QStringLiteral("yyyyMMdd_HHmm"));
}

QString fileExtension(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("md") : QStringLiteral("xlsx");
}

QString proposedFileName(const QString &title, const QString &stamp, ExportFormat format)
{
    QString name;
    if (title.isEmpty() && format == ExportFormat::markdown)
        name = QStringLiteral("literature_export_") + stamp;
    else
        name = title + u'_' + stamp;
    for (QChar &c : name) {
        if (refusedInFileName(c))
            c = u'_';
    }
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name + u'.' + fileExtension(format);
}

QString withExtension(const QString &path, const QString &extension)
{
    const QString ending = u'.' + extension;
    if (path.endsWith(ending, Qt::CaseInsensitive))
        return path;
    return path + ending;
}

} // namespace folvia::exporting
