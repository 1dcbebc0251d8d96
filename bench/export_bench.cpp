// SPDX-License-Identifier: MIT
// Exporting the items table, from the export request to the written file, at
// two sizes: 5,000 items with 10 AI columns of 1 KB answers (about 50 MB of
// text) and 20,000 items with 3 columns of 200 characters. Each run builds
// the table and writes the file on the worker as the program does. The Excel
// runs also report the peak memory growth of the process during the export
// against the size of the cell texts.

#include "bench_main.h"

#include <export/export_request.h>
#include <export/save_file_chooser.h>
#include <export/table_exporter.h>

#include <platform/async.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <fstream>
#include <string>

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
        const qint64 before = statusKb("VmRSS");
        const bool peakReset = resetPeak();
        exporting::ExportRequest copy = request;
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

} // namespace

// items, custom columns, characters per answer
BENCHMARK(BM_ExcelExport)
    ->Args({5000, 10, 1000})
    ->Args({20000, 3, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_MarkdownExport)
    ->Args({5000, 10, 1000})
    ->Args({20000, 3, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

FOLVIA_BENCHMARK_MAIN();
