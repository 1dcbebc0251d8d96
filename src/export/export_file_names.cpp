// SPDX-License-Identifier: MIT
#include "export_file_names.h"

#include <platform/graphemes.h>
#include <platform/text.h>

#include <vector>

namespace folvia::exporting {

namespace {

// Builds a proposed file name from title and stamp, and completes a path with its ending.
// proposedFileName cuts the title first, joins the stamp, then replaces refused characters, trims
// the end and adds the ending last. Each replacement swaps one single-byte character for another,
// so the limits met by the cut still hold. withExtension stands apart and changes nothing inside
// the path.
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

QString proposedTitlePart(const QString &title)
{
    const QString kept = platform::withoutBidiControls(title);
    if (kept.size() <= kMaxTitleUnits && kept.toUtf8().size() <= kMaxTitleBytes)
        return kept;
    // The last whole character that fits both measures. Clusters past the
    // cut do not move the boundaries before it, so a long title is measured
    // only as far as it can be kept.
    qsizetype end = 0;
    qsizetype bytes = 0;
    // Half as much again as the unit limit is scanned, so a cluster straddling unit 100 is dropped
    // whole.
    const std::vector<qsizetype> boundaries =
        platform::graphemeBoundaries(QStringView(kept).left(kMaxTitleUnits + kMaxTitleUnits / 2));
    for (std::size_t i = 1; i < boundaries.size(); ++i) {
        const qsizetype at = boundaries[i];
        bytes += QStringView(kept).sliced(boundaries[i - 1], at - boundaries[i - 1]).toUtf8().size();
        // With three-byte characters the 66th ends at byte 198 and is kept; the 67th would reach
        // 201. A first cluster over either limit leaves end at 0, giving an empty title part.
        if (at > kMaxTitleUnits || bytes > kMaxTitleBytes)
            break;
        end = at;
    }
    return kept.left(end);
}

QString proposedFileName(const QString &title, const QString &stamp, ExportFormat format)
{
    const QString titlePart = proposedTitlePart(title);
    QString name;
    if (titlePart.isEmpty() && format == ExportFormat::markdown)
        name = QStringLiteral("literature_export_") + stamp;
    else
        name = titlePart + u'_' + stamp;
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
    // A different ending stays: "notes.md" with "xlsx" becomes "notes.md.xlsx".
    if (path.endsWith(ending, Qt::CaseInsensitive))
        return path;
    return path + ending;
}

} // namespace folvia::exporting
