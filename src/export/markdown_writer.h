// SPDX-License-Identifier: MIT
#pragma once

#include "export_table.h"

#include <QString>

class QIODevice;

namespace folvia::exporting {

// A cell text that a Markdown table shows as it is: a backslash before every
// backslash, "|", "*", "_", "[", "]" and "`"; "<", ">" and "&" as "&lt;",
// "&gt;" and "&amp;", so a viewer that renders HTML shows markup as text and
// loads nothing; every run of white space (line breaks included) one space;
// both ends trimmed. One pass over the text.
QString escapeMarkdownCell(const QString &text);

// The table as Markdown: the heading line, the "---" line and one line per
// row, "| " + cells joined by " | " + " |", each line ending with a line
// feed, in UTF-8. Headings and texts are escaped as by escapeMarkdownCell,
// straight from their UTF-8 bytes; links are "[label](address)". Throws
// AppError when the device refuses a write.
void writeMarkdown(const ExportTable &table, QIODevice &device);

// Writes the table to the file at path, creating missing folders. The file
// appears only complete: a failure leaves any earlier file as it was and no
// partial one. Throws AppError with a readable reason.
void writeMarkdownFile(const ExportTable &table, const QString &path);

} // namespace folvia::exporting
