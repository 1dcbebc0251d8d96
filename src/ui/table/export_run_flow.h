// SPDX-License-Identifier: MIT
#pragma once

#include <export/export_request.h>

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace folvia::platform {
class Clock;
}
namespace folvia::exporting {
class SaveFileChooser;
}
namespace folvia::storage {
class NotificationManager;
class PreferencesStore;
} // namespace folvia::storage

namespace folvia::ui {

// What an export needs beyond its inputs: where to save (asked of the user),
// the clock for the file name, the notifications and the stored user name.
struct ExportRunServices {
    exporting::SaveFileChooser &chooser;
    const platform::Clock &clock;
    storage::NotificationManager &notifications;
    std::function<QCoro::Task<std::optional<QString>>()> readUserName;
};

// The stored Zotero user name (preference zotero_username), or nothing.
QCoro::Task<std::optional<QString>> readZoteroUsername(storage::PreferencesStore &preferences);

// Writes the table in the request's format. With web links on, the user name
// is read again (the one in the request stays when none is stored). Cells cut
// to fit the workbook give one warning. Any failure opens "Export Error" over
// the context's window while it is still shown; cancelling the save dialog
// ends the export silently.
QCoro::Task<> runTableExport(QWidget *context, exporting::ExportRequest request, ExportRunServices services);

// The toolbar's EXPORT action: the options dialog; when it gives options,
// the stored user name, then runTableExport.
QCoro::Task<> runExportAction(QWidget *context, exporting::ExportRequest request, ExportRunServices services);

} // namespace folvia::ui
