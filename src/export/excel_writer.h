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

// The most text a workbook is built in memory for. The library then keeps
// every cell until it writes the file, which takes a few times the text; a
// larger table is streamed to disk row by row with flat memory, at about
// twice the time.
inline constexpr qint64 kExcelInMemoryBudget = 256LL << 20;

// Writes the table as a workbook with the one sheet "Sheet1" to path: the
// headings in row 0, item n in row n + 1; every text cell a string cell
// (never read as a formula, whatever it starts with), each link a HYPERLINK
// formula showing its label; widths 40, 25 and 20 for every further column.
// A table whose text is over the budget is streamed to disk as its rows are
// written (the same workbook, with the texts in the cells rather than in a
// shared table). The
// workbook is written to a temporary file beside path and renamed over it
// only when complete: a failure leaves any earlier file unchanged and no
// partial one. Creates missing folders. Throws AppError with a readable
// reason.
ExcelWriteResult writeExcelFile(const ExportTable &table, const QString &path,
                                qint64 inMemoryBudget = kExcelInMemoryBudget);

} // namespace folvia::exporting
