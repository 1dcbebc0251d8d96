// SPDX-License-Identifier: MIT
#pragma once

#include "export_request.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::platform {
class Clock;
}

namespace folvia::exporting {

class SaveFileChooser;

struct ExportOutcome {
    // The file written; none when the user cancelled the save dialog.
    std::optional<QString> path;
    // Cells cut to fit the workbook (Excel only).
    qsizetype shortenedCells = 0;
};

// The warning shown once when cells had to be cut to fit the workbook.
inline constexpr auto kCellsShortenedWarning = "Some cells were too long for Excel and were shortened.";

// "Save Markdown file" or "Save Excel File".
QString saveDialogTitle(ExportFormat format);
// "Failed to export to Markdown: " or "Failed to export to Excel: ".
QString exportFailurePrefix(ExportFormat format);

// The room left, in bytes, on the disk that holds a folder; none when it
// cannot be told.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString &folder)>;
std::optional<qint64> systemFreeSpace(const QString &folder);

// One export of the table in the request's format: builds the table, asks the
// chooser for the path (proposing title, time stamp from the clock, format
// ending), appends the ending when the path lacks it and writes the file;
// no path or an empty one ends the export without a file.
// Building and writing run on a worker thread, so the interface stays
// responsive through thousands of rows; the chooser is asked on the caller's
// thread. Throws AppError when building or writing fails; no partial file is
// left behind then. When the disk of the file, or of the temporary folder
// where the workbook is put together, has less room left than the table's
// text, nothing is written and the export fails as "The disk is full: ", the
// path and what to do; so does a write that fails while either has less
// than that or 1 MiB left, whatever the writer said (the writers' own texts
// for it are no help: "Unknown error", "Zip generic error").
QCoro::Task<ExportOutcome> exportTable(ExportRequest request, SaveFileChooser &chooser, const platform::Clock &clock,
                                       FreeSpaceProbe freeSpace = systemFreeSpace);

} // namespace folvia::exporting
