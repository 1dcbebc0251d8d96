// SPDX-License-Identifier: MIT
// Exporting the items table, from the export request to the written file, at
// two sizes: 5,000 items with 10 AI columns of 1 KB answers (about 50 MB of
// text) and 20,000 items with 3 columns of 200 characters. Each run builds
// the table and writes the file on the worker as the program does; the CPU
// time is the whole process's, the worker's included. The Excel runs also
// report the peak memory growth of the process during the export against
// the size of the cell texts.
//
// Beside each, its anchor on the same cells: for Markdown, a plain write,
// fsync and rename of the very bytes the export wrote (target: the export at
// most 1.5 times that); for Excel, libxlsxwriter's own calls writing the same
// cells and formulas, in each of its two modes (target: the export at most
// 1.1 times the faster mode that fits the memory budget).

#include "bench_main.h"

#include <export/excel_writer.h>
#include <export/export_request.h>
#include <export/export_table.h>
#include <export/save_file_chooser.h>
#include <export/table_exporter.h>

#include <platform/async.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace folvia;

namespace {

class FixedChooser final : public exporting::SaveFileChooser {
public:
    explicit FixedChooser(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString, QString) override
    {
        // A copy: g++ 12 moves from a member named in co_return.
        std::optional<QString> answer = m_path;
        co_return answer;
    }

private:
    QString m_path;
};

// Answer-like text: words drawn from a small vocabulary with a fixed seed,
// so the workbook compresses about as real answers do.
QString answerText(quint32 &seed, qsizetype length)
{
    static const QStringList words = {
        "the",      "study",    "finds",   "moderate", "effect",     "sample",  "of",       "participants",
        "results",  "suggest",  "that",    "memory",   "improves",   "with",    "practice", "however",
        "limited",  "evidence", "across",  "trials",   "randomised", "control", "groups",   "analysis",
        "variance", "method",   "reports", "p<0.05",   "données",    "Größe",   "and",      "significant"};
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        seed = seed * 1664525u + 1013904223u;
        text += words.at(static_cast<int>((seed >> 16) % static_cast<quint32>(words.size())));
        text += (seed & 0xF) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    text.truncate(length);
    return text;
}

exporting::ExportRequest makeRequest(int items, int columns, qsizetype cellLength, exporting::ExportFormat format)
{
    exporting::ExportRequest request;
    request.title = QStringLiteral("Benchmark");
    request.userId = QStringLiteral("1234567");
    request.webLibraryAddress = QStringLiteral("https://www.zotero.org/");
    request.options = {.includeWebLinks = true, .includeAppLinks = true, .format = format};
    quint32 seed = 42;
    for (int i = 0; i < items; ++i) {
        storage::ItemRow row;
        row.itemKey = QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        row.title = answerText(seed, 80);
        row.author = QStringLiteral("Author %1").arg(i);
        row.year = QStringLiteral("2020");
        request.items.push_back(row);
    }
    for (int c = 0; c < columns; ++c) {
        ai::CustomColumn column;
        column.displayName = QStringLiteral("Column %1").arg(c);
        column.name = ai::deriveColumnName(column.displayName);
        for (const storage::ItemRow &row : request.items)
            column.values.set(row.itemKey, answerText(seed, cellLength));
        request.columns.push_back(std::move(column));
    }
    return request;
}

// Kilobytes of the process's resident set ("VmRSS") or its peak ("VmHWM").
qint64 statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

// Lets the peak resident set start again from the current one.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

void exportBench(benchmark::State &state, exporting::ExportFormat format)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const int items = static_cast<int>(state.range(0));
    const int columns = static_cast<int>(state.range(1));
    const qsizetype cellLength = state.range(2);
    const exporting::ExportRequest request = makeRequest(items, columns, cellLength, format);
    const double textBytes = static_cast<double>(items) * columns * static_cast<double>(cellLength);

    QTemporaryDir dir;
    const QString path =
        dir.filePath(format == exporting::ExportFormat::excel ? QStringLiteral("b.xlsx") : QStringLiteral("b.md"));
    FixedChooser chooser(path);
    platform::SystemClock clock;
    double worstGrowth = 0;
    for (auto _ : state) {
        // The page makes its request before the export starts: not timed.
        state.PauseTiming();
        exporting::ExportRequest copy = request;
        const qint64 before = statusKb("VmRSS");
        const bool peakReset = resetPeak();
        state.ResumeTiming();
        const exporting::ExportOutcome outcome = bench::run(exporting::exportTable(std::move(copy), chooser, clock));
        benchmark::DoNotOptimize(outcome);
        if (peakReset)
            worstGrowth = std::max(worstGrowth, static_cast<double>(statusKb("VmHWM") - before) * 1024.0);
    }
    state.counters["file_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
    state.counters["text_MB"] = textBytes / 1e6;
    state.counters["peak_growth_x_text"] = worstGrowth / textBytes;
}

void BM_ExcelExport(benchmark::State &state)
{
    exportBench(state, exporting::ExportFormat::excel);
}

void BM_MarkdownExport(benchmark::State &state)
{
    exportBench(state, exporting::ExportFormat::markdown);
}

// The Markdown anchor: the bytes the export writes, written to a new file
// beside the target, synced and renamed over it, as a save does.
void BM_MarkdownWriteAnchor(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const exporting::ExportRequest request =
        makeRequest(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2),
                    exporting::ExportFormat::markdown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.md"));
    FixedChooser chooser(path);
    platform::SystemClock clock;
    bench::run(exporting::exportTable(request, chooser, clock));
    QFile written(path);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    written.close();
    const QByteArray target = QFile::encodeName(path);
    const QByteArray part = target + ".part";
    for (auto _ : state) {
        const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        qsizetype done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        if (fd < 0 || done != bytes.size() || ::fsync(fd) != 0 || ::close(fd) != 0 ||
            std::rename(part.constData(), target.constData()) != 0) {
            state.SkipWithError("the plain write failed");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// The Excel anchor: libxlsxwriter's calls on the cells of the same table
// (texts as strings, links as HYPERLINK formulas, the same widths), made
// ready before the clock starts; argument 3 is 1 for constant_memory.
void BM_ExcelLibraryAnchor(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("folvia.debug.debug=false"));
    const exporting::ExportRequest request =
        makeRequest(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2),
                    exporting::ExportFormat::excel);
    const exporting::ExportTable table = exporting::buildExportTable(request, exporting::GroupLinkEnding::plain);
    struct Cell {
        std::string text;
        std::string formula;
    };
    std::vector<std::vector<Cell>> rows;
    {
        std::vector<Cell> heading;
        for (const QString &text : table.headings)
            heading.push_back({text.toStdString(), {}});
        rows.push_back(std::move(heading));
    }
    for (const auto &row : table.rows) {
        std::vector<Cell> cells;
        for (const exporting::ExportCell &cell : row) {
            if (cell.isLink())
                cells.push_back(
                    {cell.linkLabel.toStdString(),
                     exporting::hyperlinkFormula(QString::fromUtf8(cell.text), QString::fromUtf8(cell.linkLabel))
                         .toStdString()});
            else
                cells.push_back({cell.text.toStdString(), {}});
        }
        rows.push_back(std::move(cells));
    }
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("anchor.xlsx")));
    for (auto _ : state) {
        lxw_workbook_options options{};
        options.constant_memory = state.range(3) == 1 ? LXW_TRUE : LXW_FALSE;
        lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(table.columnCount()); ++c)
            worksheet_set_column(sheet, c, c, c == 0 ? 40 : c == 1 ? 25 : 20, nullptr);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const Cell &cell = rows[r][c];
                const auto row = static_cast<lxw_row_t>(r);
                const auto column = static_cast<lxw_col_t>(c);
                if (!cell.formula.empty())
                    worksheet_write_formula_str(sheet, row, column, cell.formula.c_str(), nullptr, cell.text.c_str());
                else if (!cell.text.empty())
                    worksheet_write_string(sheet, row, column, cell.text.c_str(), nullptr);
            }
        }
        if (workbook_close(workbook) != LXW_NO_ERROR) {
            state.SkipWithError("the workbook was not written");
            break;
        }
    }
    state.counters["file_MB"] = static_cast<double>(QFile(QFile::decodeName(path)).size()) / 1e6;
}

} // namespace

// The two sizes (items, custom columns, characters per answer), in wall
// time and the whole process's CPU time.
void sizes(benchmark::internal::Benchmark *bench, std::vector<int64_t> extra, int iterations)
{
    for (std::vector<int64_t> args : {std::vector<int64_t>{5000, 10, 1000}, std::vector<int64_t>{20000, 3, 200}}) {
        if (extra.empty()) {
            bench->Args(args);
            continue;
        }
        for (int64_t value : extra) {
            std::vector<int64_t> withExtra = args;
            withExtra.push_back(value);
            bench->Args(withExtra);
        }
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(iterations);
}

BENCHMARK(BM_ExcelExport)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {}, 3); });
// ... and constant_memory: 0 or 1
BENCHMARK(BM_ExcelLibraryAnchor)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {0, 1}, 3); });
BENCHMARK(BM_MarkdownExport)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {}, 5); });
BENCHMARK(BM_MarkdownWriteAnchor)->Apply([](benchmark::internal::Benchmark *b) { sizes(b, {}, 5); });

FOLVIA_BENCHMARK_MAIN();
