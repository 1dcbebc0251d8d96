// SPDX-License-Identifier: MIT
#include "table_exporter.h"
#include "excel_writer.h"
#include "export_file_names.h"
#include "export_table.h"
#include "markdown_writer.h"
#include "save_file_chooser.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/on_worker.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace folvia::exporting {

namespace {

// After a failed write, below this much room a disk counts as full whatever
// the table's size: the files' own structure and the temporary pieces take
// some.
constexpr qint64 kMinimumRoom = 1 << 20;

QString columnLine(const ai::CustomColumn &column)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = ai::toUtf8String(column.name);
    json["displayName"] = ai::toUtf8String(column.displayName);
    json["values"] = column.values.size();
    json["aiConfig"] = column.aiConfig;
    return QString::fromStdString(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The least the written file and its pieces take: the texts once each.
qint64 textUnits(const ExportTable &table)
{
    qint64 units = 0;
    for (const QString &heading : table.headings)
        units += heading.size();
    for (const std::vector<ExportCell> &row : table.rows)
        for (const ExportCell &cell : row)
            units += cell.text.size() + cell.linkLabel.size();
    return units;
}

// Whether the disk of the file or of the temporary folder has less than
// `needed` bytes left.
bool lacksRoom(qint64 needed, const QString &path, const FreeSpaceProbe &freeSpace)
{
    for (const QString &folder : {QFileInfo(path).absolutePath(), QDir::tempPath()}) {
        const std::optional<qint64> room = freeSpace(folder);
        if (room && *room < needed)
            return true;
    }
    return false;
}

platform::AppError diskFullError(const QString &path)
{
    return platform::AppError(
        QStringLiteral("The disk is full: %1 could not be written. Free some space and export again.")
            .arg(QDir::toNativeSeparators(path)));
}

} // namespace

std::optional<qint64> systemFreeSpace(const QString &folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

QString saveDialogTitle(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("Save Markdown file") : QStringLiteral("Save Excel File");
}

QString exportFailurePrefix(ExportFormat format)
{
    return format == ExportFormat::markdown ? QStringLiteral("Failed to export to Markdown: ")
                                            : QStringLiteral("Failed to export to Excel: ");
}

QCoro::Task<ExportOutcome> exportTable(ExportRequest request, SaveFileChooser &chooser, const platform::Clock &clock,
                                       FreeSpaceProbe freeSpace)
{
    for (const ai::CustomColumn &column : request.columns)
        platform::debugLog(QStringLiteral("CUSTOM COLUMN: ") + columnLine(column));
    const ExportFormat format = request.options.format;
    if (format == ExportFormat::excel)
        platform::debugLog(QStringLiteral("EXPORTING TO EXCEL USERNAME: ") + request.userName);

    const GroupLinkEnding ending = format == ExportFormat::markdown ? GroupLinkEnding::slash : GroupLinkEnding::plain;
    const QString requestTitle = request.title;
    // The request goes with the worker's job, and is freed on the workers
    // once the table is built, while the export goes on.
    auto shared = std::make_shared<const ExportRequest>(std::move(request));
    auto build = [shared = std::move(shared), ending]() mutable {
        auto table = std::make_shared<const ExportTable>(buildExportTable(*shared, ending));
        platform::releaseOnWorker(std::move(shared));
        return table;
    };
    std::shared_ptr<const ExportTable> table = co_await platform::onWorker(std::move(build));

    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
    const QString stamp = exportTimeStamp(QDateTime::fromMSecsSinceEpoch(millis.count()));
    const QString title = saveDialogTitle(format);
    const QString proposed = proposedFileName(requestTitle, stamp, format);
    const QString extension = fileExtension(format);
    const std::optional<QString> chosen = co_await chooser.chooseSaveFile(title, proposed, extension);
    // An empty answer is no path: it would name the working folder.
    if (!chosen || chosen->isEmpty())
        co_return ExportOutcome{};

    const QString path = withExtension(*chosen, extension);
    // The table goes with the write's job, and is freed on the workers once
    // the file is written, while the outcome is told.
    auto write = [table = std::move(table), path, format, freeSpace = std::move(freeSpace)]() mutable -> qsizetype {
        const auto release = qScopeGuard([&table] { platform::releaseOnWorker(std::move(table)); });
        // Each file, and the workbook's temporary pieces, take at least a
        // byte per unit of the texts. Told before anything is written: the
        // workbook's pieces are not checked as they are written, so a
        // temporary folder without room would give a cut workbook.
        const qint64 units = textUnits(*table);
        if (freeSpace && lacksRoom(units, path, freeSpace))
            throw diskFullError(path);
        try {
            if (format == ExportFormat::markdown) {
                writeMarkdownFile(*table, path);
                return 0;
            }
            return writeExcelFile(*table, path).shortenedCells;
        } catch (const platform::AppError &) {
            if (freeSpace && lacksRoom(std::max(units, kMinimumRoom), path, freeSpace))
                throw diskFullError(path);
            throw;
        }
    };
    const qsizetype shortened = co_await platform::onWorker(std::move(write));
    co_return ExportOutcome{path, shortened};
}

} // namespace folvia::exporting
