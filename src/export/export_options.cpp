// SPDX-License-Identifier: MIT
#include "export_options.h"

namespace folvia::exporting {

// Maps each format to a fixed text; a value outside the enumeration passes the switch and gives a
// null string.
QString exportFormatText(ExportFormat format)
{
    switch (format) {
    case ExportFormat::excel:
        return QStringLiteral("ExportFormat.excel");
    case ExportFormat::markdown:
        return QStringLiteral("ExportFormat.markdown");
    }
    return QString();
}

} // namespace folvia::exporting
