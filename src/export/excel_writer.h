// SPDX-License-Identifier: MIT
#pragma once

#include "export_table.h"

#include <QString>

namespace folvia::exporting {

struct ExcelWriteResult {
    // Cells whose text was longer than a workbook cell holds and was cut.
    qsizetype shortenedCells = 0;
};

// The most characters (UTF-16 units) a workbook cell holds.
inline constexpr qsizetype kExcelCellLimit = 32767;
// The longest address the HYPERLINK function takes.
inline constexpr qsizetype kExcelLinkLimit = 255;

// The text as a cell stores it. A text that holds "_x" + four hex digits +
// "_" (which workbook readers decode to a character) gets that underscore
// written as "_x005F_", so it reads back as typed; U+0000 becomes U+FFFD. A
// text over the limit is cut, never inside a surrogate pair, and ends with
// "…" (shortened is then set).
QString excelCellText(const QString &text, bool *shortened = nullptr);

// The HYPERLINK formula for a link cell, with any double quote in the address
// or label doubled; empty when the address is longer than HYPERLINK takes.
QString hyperlinkFormula(const QString &address, const QString &label);

// How the workbook is written. The library either builds it in memory, each
// text once in a shared table (it holds every cell until the file is
// written, a few times the text), or streams every row to disk as it is
// written, texts in their cells, with flat memory. In memory was measured
// twice as fast for cells of 1 KB (less XML to compress) and streaming 1.6
// times as fast for cells of 200 characters (less work per cell), so a table
// is built in memory when its text fits the budget and its cells are long.
struct ExcelWriteOptions {
    qint64 inMemoryBudget = 256LL << 20;
    // The least average bytes of a text cell for building in memory.
    qint64 inMemoryCellBytes = 512;
};

// Writes the table as a workbook with the one sheet "Sheet1" to path: the
// headings in row 0, item n in row n + 1; every text cell a string cell
// (never read as a formula, whatever it starts with), each link a HYPERLINK
// formula showing its label; widths 40, 25 and 20 for every further column.
// The workbook is built in memory or streamed as the options say (the same
// workbook either way). The workbook is written to a temporary file beside
// path and renamed over it only when complete: a failure leaves any earlier
// file unchanged and no partial one. Creates missing folders. Throws AppError with a readable
// reason.
ExcelWriteResult writeExcelFile(const ExportTable &table, const QString &path, const ExcelWriteOptions &options = {});

} // namespace folvia::exporting
