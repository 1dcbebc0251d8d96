// SPDX-License-Identifier: MIT
#include "export_run_flow.h"
#include "export_options_dialog.h"

#include <export/table_exporter.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <storage/notification_manager.h>
#include <storage/preference_keys.h>
#include <storage/preferences_store.h>
#include <ui/controls/confirm_dialog.h>

#include <QPointer>

#include <exception>

namespace folvia::ui {

namespace {

// Takes an export from the toolbar action to the written file and reports what went wrong.
// runExportAction asks for the options, adds the stored user name and passes the request to
// runTableExport, which writes the table and shows a warning or an error alert. Both hold the
// context widget through a guarded pointer, because it can be destroyed during any wait. The
// services hold references, so the chooser, the clock and the notification manager must outlive
// the export.
QCoro::Task<> showExportError(QWidget *context, QString message)
{
    ConfirmDialogOptions options;
    options.confirmLabel = QStringLiteral("OK");
    options.showCancel = false;
    options.width = 400;
    const QString title = QStringLiteral("Export Error");
    auto alert = showConfirmDialog(context, title, std::move(message), std::move(options));
    co_await std::move(alert);
}

} // namespace

QCoro::Task<std::optional<QString>> readZoteroUsername(storage::PreferencesStore &preferences)
{
    const QString key = storage::prefs::kZoteroUsername.key();
    auto reading = preferences.getString(key);
    std::optional<QString> name = co_await std::move(reading);
    co_return name;
}

QCoro::Task<> runTableExport(QWidget *context, exporting::ExportRequest request, ExportRunServices services)
{
    QPointer<QWidget> page(context);
    // Copied now because the request is moved into the exporter, and the failure message still
    // needs the format.
    const exporting::ExportFormat format = request.options.format;
    // co_await is not allowed inside a catch block, so the exception is kept here and the alert is
    // shown after the try statement.
    std::exception_ptr failure;
    try {
        if (request.options.includeWebLinks && services.readUserName) {
            auto reading = services.readUserName();
            const std::optional<QString> fetched = co_await std::move(reading);
            platform::debugLog(QStringLiteral("FETCHED WEB USERNAME: ") + fetched.value_or(QStringLiteral("null")));
            if (fetched)
                request.userName = *fetched;
        }
        auto writing = exporting::exportTable(std::move(request), services.chooser, services.clock);
        const exporting::ExportOutcome outcome = co_await std::move(writing);
        if (outcome.shortenedCells > 0)
            services.notifications.show(QString::fromLatin1(exporting::kCellsShortenedWarning),
                                        storage::NotificationType::warning);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    platform::debugLog(QStringLiteral("Export failed: "), failure);
    // With the page gone there is no window for the alert, and the failure is only logged.
    if (!page)
        co_return;
    const QString message = exporting::exportFailurePrefix(format) + platform::printable(failure);
    co_await showExportError(page, message);
}

QCoro::Task<> runExportAction(QWidget *context, exporting::ExportRequest request, ExportRunServices services)
{
    QPointer<QWidget> page(context);
    auto asking = showExportOptionsDialog(context);
    const std::optional<exporting::ExportOptions> options = co_await std::move(asking);
    if (!options || !page)
        co_return;
    request.options = *options;
    // The name is read here whatever the link options are; runTableExport reads it again only when
    // web links are on.
    if (services.readUserName) {
        auto reading = services.readUserName();
        const std::optional<QString> name = co_await std::move(reading);
        if (!page)
            co_return;
        if (name)
            request.userName = *name;
    }
    // The page has been tested after each wait above, so it is still there when passed on.
    auto running = runTableExport(page, std::move(request), std::move(services));
    co_await std::move(running);
}

} // namespace folvia::ui
