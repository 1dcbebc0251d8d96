// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::exporting {

// The file kinds the table can be written to, in the order the options
// dialog lists them.
enum class ExportFormat { excel, markdown };

// "ExportFormat.excel" or "ExportFormat.markdown".
QString exportFormatText(ExportFormat format);

// What the user chose in the export options dialog.
struct ExportOptions {
    bool includeWebLinks = false;
    bool includeAppLinks = false;
    ExportFormat format = ExportFormat::excel;

    bool operator==(const ExportOptions &) const = default;
};

} // namespace folvia::exporting
