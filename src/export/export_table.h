// SPDX-License-Identifier: MIT
#pragma once

#include "export_request.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace folvia::exporting {

// One cell of the exported table: a text, or a link with the label it shows,
// both in UTF-8 (the writers write UTF-8, and the custom columns store it).
struct ExportCell {
    QByteArray text; // the address for a link
    QByteArray linkLabel;

    bool isLink() const { return !linkLabel.isEmpty(); }
    bool operator==(const ExportCell &) const = default;
};

// The table both writers write: the headings and one row of cells per item,
// every row as long as the headings.
struct ExportTable {
    QStringList headings;
    std::vector<std::vector<ExportCell>> rows;
    // The custom columns' texts, which their cells view; kept with the
    // table.
    std::vector<ai::ColumnValues> sharedTexts;
    // The blocks that the other cells' texts stand in, a few large ones
    // instead of one allocation per cell; kept with the table.
    std::vector<QByteArray> textBlocks;

    int columnCount() const { return static_cast<int>(headings.size()); }
};

// How links to group libraries end: the Markdown file has one more "/" after
// the item key, the workbook none.
enum class GroupLinkEnding { plain, slash };

// The columns, in order: "Title", "Author", "Zotero Web" (web links on),
// "App Link" (app links on), then each custom column's display name. Cells:
// the title; author + " " + year; the links; the column's text for the item
// key. A link is made only from a valid item key and a valid user or group id,
// each percent-encoded; without them the cell is empty (and a debug line says
// why), so nothing from outside can change where a link points.
ExportTable buildExportTable(const ExportRequest &request, GroupLinkEnding groupEnding);

// The Zotero addresses of one item; empty when a key or id is not valid.
QString webLibraryLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding);
QString appLink(const ExportRequest &request, const QString &itemKey, GroupLinkEnding groupEnding);

} // namespace folvia::exporting
