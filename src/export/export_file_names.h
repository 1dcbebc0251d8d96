// SPDX-License-Identifier: MIT
#pragma once

#include "export_options.h"

#include <QDateTime>
#include <QString>

namespace folvia::exporting {

// The local time as year, month, day, "_", hour and minute, all but the year
// two digits: "20240305_0907".
QString exportTimeStamp(const QDateTime &localTime);

// The name the save dialog proposes: the title, "_", the stamp and the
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
