// SPDX-License-Identifier: MIT
#include "table_exporter.h"
#include "excel_writer.h"
#include "export_file_names.h"
#include "export_table.h"
#include "markdown_writer.h"
#include "save_file_chooser.h"

#include <platform/async.h>
#include <platform/debug_log.h>

#include <QDateTime>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace folvia::exporting {

namespace {

template <typename T> struct WorkerResult {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs fn on the background pool and gives its result, or rethrows its
// failure, on the awaiting coroutine's thread.
template <typename Fn> QCoro::Task<std::invoke_result_t<Fn>> onWorker(Fn fn)
{
    using T = std::invoke_result_t<Fn>;
    auto running = QtConcurrent::run(platform::backgroundPool(), [fn = std::move(fn)]() mutable {
        WorkerResult<T> result;
        try {
            result.value.emplace(fn());
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    WorkerResult<T> result = co_await std::move(running);
    if (result.error)
        std::rethrow_exception(result.error);
    co_return std::move(*result.value);
}

QString columnLine(const ai::CustomColumn &column)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = ai::toUtf8String(column.name);
    json["displayName"] = ai::toUtf8String(column.displayName);
    json["values"] = column.values.size();
    json["aiConfig"] = column.aiConfig;
    return QString::fromStdString(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

QString saveDialogTitle(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("Save Markdown file") : QStringLiteral("Save Excel File");
}

QString exportFailurePrefix(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("Failed to export to Markdown: ")
                                            : QStringLiteral("Failed to export to Excel: ");
}

QCoro::Task<ExportOutcome> exportTable(ExportRequest request, SaveFileChooser &chooser, const platform::Clock &clock)
{
    for (const ai::CustomColumn &column : request.columns)
        platform::debugLog(QStringLiteral("CUSTOM COLUMN: ") + columnLine(column));
    const ExportFormat format = request.options.format;
    if (format == ExportFormat::excel)
        platform::debugLog(QStringLiteral("EXPORTING TO EXCEL USERNAME: ") + request.userName);

    const GroupLinkEnding ending = format == ExportFormat::markdown ? GroupLinkEnding::slash : GroupLinkEnding::plain;
    auto shared = std::make_shared<const ExportRequest>(std::move(request));
    auto build = [shared, ending] { return std::make_shared<const ExportTable>(buildExportTable(*shared, ending)); };
    std::shared_ptr<const ExportTable> table = co_await onWorker(std::move(build));

    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
    const QString stamp = exportTimeStamp(QDateTime::fromMSecsSinceEpoch(millis.count()));
    const QString title = saveDialogTitle(format);
    const QString proposed = proposedFileName(shared->title, stamp, format);
    const QString extension = fileExtension(format);
    const std::optional<QString> chosen = co_await chooser.chooseSaveFile(title, proposed, extension);
    // An empty answer is no path: it would name the working folder.
    if (!chosen || chosen->isEmpty())
        co_return ExportOutcome{};

    const QString path = withExtension(*chosen, extension);
    auto write = [table, path, format]() -> qsizetype {
        if (format == ExportFormat::markdown) {
            writeMarkdownFile(*table, path);
            return 0;
        }
        return writeExcelFile(*table, path).shortenedCells;
    };
    const qsizetype shortened = co_await onWorker(std::move(write));
    co_return ExportOutcome{path, shortened};
}

} // namespace folvia::exporting
