// SPDX-License-Identifier: MIT
#pragma once

#include "export_options.h"

#include <QDateTime>
#include <QString>

namespace folvia::exporting {

// The local time as year, month, day, "_", hour and minute, all but the year
// two digits: "20240305_0907".
QString exportTimeStamp(const QDateTime &localTime);

// The longest title part of a proposed name: short enough that the name,
// stamp and ending included, stays within the 255 units (Windows) and bytes
// (most other file systems) a file name may have.
inline constexpr qsizetype kMaxTitleUnits = 100;
inline constexpr qsizetype kMaxTitleBytes = 200;

// The title as the name takes it: without bidirectional controls (an
// override would show the name reversed, stamp and ending included), and cut
// after the last whole character (grapheme cluster) within kMaxTitleUnits
// UTF-16 units and kMaxTitleBytes UTF-8 bytes.
QString proposedTitlePart(const QString &title);

// The name the save dialog proposes: the title part, "_", the stamp and the
// format's ending. An empty title gives "literature_export_" + stamp + ".md"
// for Markdown and "_" + stamp + ".xlsx" for Excel. Characters that Windows
// refuses in a file name (\ / : * ? " < > | and control characters) become
// "_", and trailing dots and blanks are removed, so every collection name
// gives a name the dialog accepts.
QString proposedFileName(const QString &title, const QString &stamp, ExportFormat format);

// "md" or "xlsx".
QString fileExtension(ExportFormat format);

// The chosen path with "." + extension appended unless it already ends with
// it (compared without regard to case, so "Notes.MD" stays as it is).
QString withExtension(const QString &path, const QString &extension);

} // namespace folvia::exporting
