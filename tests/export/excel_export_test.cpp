// SPDX-License-Identifier: MIT
#include "bad_input.h"
#include "export_test_support.h"

#include <export/excel_writer.h>
#include <export/export_table.h>
#include <export/table_exporter.h>

#include <platform/errors.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

namespace folvia::test::exporting {
namespace {

using namespace folvia::exporting;

// The width written for a requested width: the file holds Excel's padded
// value, a little more than asked but less than one more.
void expectWidth(const Workbook &book, int column, double requested)
{
    // A failed assert leaves only this helper, so the calling test goes on to its other columns.
    // It also keeps at() from throwing for a missing width. For a requested 40, values from 40 up
    // to but not including 41 pass.
    ASSERT_TRUE(book.widths.count(column)) << "no width for column " << column;
    EXPECT_GE(book.widths.at(column), requested) << column;
    EXPECT_LT(book.widths.at(column), requested + 1) << column;
}

TEST(ExcelExport, WritesTheCollectionWithAiColumnsAsStringsAndLinksAsFormulas)
{
    TempFolder folder;
    // The second item has nothing but its key, to show what empty fields turn into. Each AI column
    // answers for just one of the two items, so both a filled and a missing answer occur in each.
    ExportRequest r = request(
        {item("ABCD2345", "Deep work", "Newport", "2016"), item("EFGH6789", {}, {}, {})},
        {column("Summary", {{"ABCD2345", "Focus matters\nline two"}}), column("Method", {{"EFGH6789", "Survey"}})});
    r.options = {.includeWebLinks = true, .includeAppLinks = true, .format = ExportFormat::excel};
    // The chosen path has no extension, and the outcome below must be book.xlsx: the exporter adds
    // it.
    FakeChooser chooser(folder.file("book"));

    const ExportOutcome outcome = exportWith(r, chooser);
    // Asserted rather than expected, because the path is dereferenced below to read the workbook.
    ASSERT_EQ(outcome.path, folder.file("book.xlsx"));
    EXPECT_EQ(outcome.shortenedCells, 0);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].title, "Save Excel File");
    EXPECT_EQ(chooser.asked[0].extension, "xlsx");
    EXPECT_TRUE(chooser.asked[0].proposedName.startsWith("Reading list_"));
    EXPECT_TRUE(chooser.asked[0].proposedName.endsWith(".xlsx"));
    // Nothing but the workbook is left in the folder.
    EXPECT_EQ(folderEntries(folder), QStringList{"book.xlsx"});

    const Workbook book = readWorkbook(*outcome.path);
    EXPECT_EQ(book.sheetNames, QStringList{"Sheet1"});
    // The heading row plus two items.
    EXPECT_EQ(book.rowCount, 3);
    // Link columns sit between Author and the AI columns. With both kinds on, links are columns 2
    // and 3 and the AI columns start at 4; other tests in this file shift these positions by
    // switching links off.
    const QStringList headings = {"Title", "Author", "Zotero Web", "App Link", "Summary", "Method"};
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(book.text(0, c), headings[c]);
    const std::vector<double> widths = {40, 25, 20, 20, 20, 20};
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        expectWidth(book, c, widths[c]);
    // The table ends at column 5, so a width for column 6 would mean the widths run past the data.
    EXPECT_FALSE(book.widths.count(6));

    EXPECT_EQ(book.text(1, 0), "Deep work");
    EXPECT_EQ(book.text(1, 1), "Newport 2016");
    const SheetCell *web = book.cell(1, 2);
    ASSERT_NE(web, nullptr);
    // A workbook stores a formula without the leading equals sign. The text checked next is the
    // stored result, which a reader can show without calculating the formula.
    EXPECT_EQ(web->formula, "HYPERLINK(\"https://www.zotero.org/users/1234567/items/ABCD2345\", \"Web\")");
    EXPECT_EQ(web->text, "Web");
    const SheetCell *app = book.cell(1, 3);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->formula, "HYPERLINK(\"zotero://select/library/items/ABCD2345\", \"App\")");
    EXPECT_EQ(app->text, "App");
    // Line breaks stay in text cells.
    EXPECT_EQ(book.text(1, 4), "Focus matters\nline two");
    // An item without author and year has an Author cell of one space; a
    // missing value is no cell at all.
    EXPECT_EQ(book.text(2, 1), " ");
    EXPECT_EQ(book.cell(2, 4), nullptr);
    EXPECT_EQ(book.text(2, 5), "Survey");

    // Every cell but the links is a string cell.
    for (const auto &[where, cell] : book.cells) {
        const bool linkColumn = where.second == 2 || where.second == 3;
        // The key is a pair of row and column. Row 0 is excluded because the headings of the link
        // columns are plain strings.
        if (where.first > 0 && linkColumn) {
            EXPECT_FALSE(cell.formula.isEmpty());
        } else {
            EXPECT_TRUE(cell.formula.isEmpty()) << where.first << "," << where.second;
            // A string cell can point into the shared string table (s) or carry its text itself
            // (inlineStr). Which one is used depends on how the workbook was written, so both pass
            // here.
            EXPECT_TRUE(cell.type == u"s" || cell.type == u"inlineStr") << cell.type.toStdString();
        }
    }
}

// A table built in memory (its texts in the shared string table) and one
// streamed to disk (texts in the cells), over the budget or with short
// cells: the same workbook either way.
TEST(ExcelExport, InMemoryAndStreamedWorkbooksHoldTheSameCells)
{
    TempFolder folder;
    const std::vector<QString> texts = badTexts();
    ExportRequest r = badInputRequest(texts, "Answer");
    r.options = {.includeWebLinks = true, .includeAppLinks = true, .format = ExportFormat::excel};
    const ExportTable table = buildExportTable(r, GroupLinkEnding::plain);

    // Lowering the cell size threshold to 1 stops short texts from sending the table to the
    // streaming path, so this file is built in memory.
    writeExcelFile(table, folder.file("memory.xlsx"), {.inMemoryCellBytes = 1});
    // The same low threshold, but a budget of 10 that this table exceeds, so here it is the budget
    // that forces streaming.
    writeExcelFile(table, folder.file("streamed.xlsx"), {.inMemoryBudget = 10, .inMemoryCellBytes = 1});
    // These cells are short: by default the table is streamed.
    writeExcelFile(table, folder.file("short.xlsx"));
    EXPECT_EQ(readWorkbook(folder.file("short.xlsx")).cell(1, 0)->type, u"inlineStr");
    const Workbook memory = readWorkbook(folder.file("memory.xlsx"));
    const Workbook streamed = readWorkbook(folder.file("streamed.xlsx"));
    EXPECT_EQ(memory.rowCount, static_cast<int>(texts.size()) + 1);
    EXPECT_EQ(memory.rowCount, streamed.rowCount);
    EXPECT_EQ(memory.widths, streamed.widths);
    // Equal counts are needed as well as the loop: the loop looks up memory cells in the streamed
    // book and would not notice extra cells there.
    ASSERT_EQ(memory.cells.size(), streamed.cells.size());
    for (const auto &[where, cell] : memory.cells) {
        const SheetCell *other = streamed.cell(where.first, where.second);
        ASSERT_NE(other, nullptr) << where.first << "," << where.second;
        EXPECT_EQ(cell.text, other->text) << where.first << "," << where.second;
        EXPECT_EQ(cell.formula, other->formula) << where.first << "," << where.second;
        // The storage type is compared for text cells alone, since links are formulas. It must
        // differ between the two files, which proves that both paths really ran.
        if (cell.formula.isEmpty()) {
            EXPECT_EQ(cell.type, u"s");
            EXPECT_EQ(other->type, u"inlineStr");
        }
    }
    // Guards against both books being wrong in the same way: row 1 is the first text and column 4
    // the answer column after Title, Author and two links.
    EXPECT_EQ(memory.text(1, 4), texts[0]);
}

TEST(ExcelExport, GroupLinksHaveNoTrailingSlashAndAnEmptyListWritesTheHeaderRow)
{
    TempFolder folder;
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.isGroup = true;
    r.groupId = QStringLiteral("4242");
    r.options = {.includeWebLinks = true, .includeAppLinks = true, .format = ExportFormat::excel};
    FakeChooser chooser(folder.file("group.xlsx"));
    const Workbook book = readWorkbook(*exportWith(r, chooser).path);
    // For a group, the address is built from the group id in place of the user part, in the web
    // link and the app link alike.
    EXPECT_EQ(book.cell(1, 2)->formula, "HYPERLINK(\"https://www.zotero.org/groups/4242/items/ABCD2345\", \"Web\")");
    EXPECT_EQ(book.cell(1, 3)->formula, "HYPERLINK(\"zotero://select/groups/4242/items/ABCD2345\", \"App\")");

    // No items, and no link columns in this request, so the custom columns follow Author directly
    // and "Two" is column 3.
    ExportRequest empty = request({}, {column("One", {}), column("Two", {})});
    empty.title.clear();
    FakeChooser emptyChooser(folder.file("empty.xlsx"));
    const Workbook header = readWorkbook(*exportWith(empty, emptyChooser).path);
    // The proposed name is the title, an underscore and more text. With the title cleared it
    // starts with the underscore, where the named list gave "Reading list_".
    EXPECT_TRUE(emptyChooser.asked[0].proposedName.startsWith("_"));
    EXPECT_EQ(header.rowCount, 1);
    EXPECT_EQ(header.text(0, 3), "Two");
    // Widths belong to the columns, not to the data, so they must be written even when there are
    // no item rows.
    expectWidth(header, 0, 40);
    expectWidth(header, 1, 25);
    expectWidth(header, 2, 20);
    expectWidth(header, 3, 20);
}

TEST(ExcelExport, BadInputIsWrittenAsStringsNeverAsFormulas)
{
    TempFolder folder;
    const std::vector<QString> texts = badTexts();
    // The column heading is formula-like too, since headings also come from outside the exporter
    // and must be written as strings.
    ExportRequest r = badInputRequest(texts, "=cmd|' /C calc'!A0");
    // The quotes would close the address text inside HYPERLINK and add a further function call if
    // they were copied in as they are.
    r.userName = QStringLiteral("x\", \"evil\")&WEBSERVICE(\"http://e\")&\"");
    r.options = {.includeWebLinks = true, .includeAppLinks = false, .format = ExportFormat::excel};
    FakeChooser chooser(folder.file("bad.xlsx"));
    const Workbook book = readWorkbook(*exportWith(r, chooser).path);

    EXPECT_EQ(book.text(0, 3), "=cmd|' /C calc'!A0");
    EXPECT_TRUE(book.cell(0, 3)->formula.isEmpty());
    for (size_t i = 0; i < texts.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        // Column 0 is the title and column 3 the answer. With app links off there is a single link
        // column, at 2.
        for (int c : {0, 3}) {
            const SheetCell *cell = book.cell(row, c);
            ASSERT_NE(cell, nullptr) << row << "," << c;
            EXPECT_EQ(cell->text, texts[i]) << texts[i].toStdString();
            EXPECT_TRUE(cell->formula.isEmpty());
            EXPECT_TRUE(cell->type == u"s" || cell->type == u"inlineStr");
        }
        // The Author cell joins author and year with a space, so with no year the text keeps one
        // trailing space.
        EXPECT_EQ(book.text(row, 1), texts[i] + " ");
        // The user name cannot leave the formula's address text.
        const QString formula = book.cell(row, 2)->formula;
        EXPECT_TRUE(formula.startsWith("HYPERLINK(\"https://www.zotero.org/x%22%2C%20%22evil%22%29%26WEBSERVICE"))
            << formula.toStdString();
        // Four quotes are two around the address and two around the label. The quotes of the user
        // name must appear as %22, as in x%22%2C%20%22evil, or this count would be higher.
        EXPECT_EQ(formula.count(u'"'), 4) << formula.toStdString();
    }
}

TEST(ExcelExport, CellsOverTheLimitAreCutAndCounted)
{
    TempFolder folder;
    // Longer than the 32,767 characters an Excel cell can hold.
    const QString longAnswer = QString(40000, u'a');
    ExportRequest r = request({item("ABCD2345", "T", "A", "1"), item("EFGH6789", "U", "B", "2")},
                              {column("Long", {{"ABCD2345", longAnswer}, {"EFGH6789", longAnswer}})});
    FakeChooser chooser(folder.file("long.xlsx"));
    const ExportOutcome outcome = exportWith(r, chooser);
    // The count is of cells, not of columns or distinct texts: the same long answer in two rows
    // counts twice.
    EXPECT_EQ(outcome.shortenedCells, 2);
    const Workbook book = readWorkbook(*outcome.path);
    const QString cut = book.text(1, 2);
    // The ellipsis takes the place of the last allowed character, so the shortened text is exactly
    // as long as the limit and not one over.
    EXPECT_EQ(cut.size(), kExcelCellLimit);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("a\u2026")));
}

TEST(ExcelExport, AnUnwritableFolderFailsWithAReasonAndLeavesNoFile)
{
    TempFolder folder;
    // A plain file stands where the export needs a folder, so creating the folder fails without
    // relying on permissions.
    makeBlockingFile(folder.file("blocker"));
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    FakeChooser chooser(folder.file("blocker/out.xlsx"));
    try {
        exportWith(r, chooser);
        FAIL() << "the export succeeded";
    } catch (const platform::AppError &error) {
        // Compares the full message a user would see, the prefix for the format followed by the
        // error's own text with the path.
        EXPECT_EQ(exportFailurePrefix(ExportFormat::excel) + error.printable(),
                  "Failed to export to Excel: Exception: Cannot create the folder " + folder.file("blocker"));
    }
    EXPECT_EQ(folderEntries(folder), QStringList{"blocker"});
}

TEST(ExcelExport, AWorkbookThatFailsHalfWayLeavesTheEarlierFileAndNoPartialOne)
{
    TempFolder folder;
    const QString target = folder.file("kept.xlsx");
    {
        // The scope closes the file before the export starts, so its contents are flushed and no
        // open handle stands in the way of replacing it.
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier workbook");
    }
    // More columns than a sheet has: the writer refuses them part-way.
    std::vector<ai::CustomColumn> columns;
    // A sheet has at most 16,384 columns. Title and Author come on top of these 16,400, so the
    // limit is passed while the columns are being written.
    for (int i = 0; i < 16400; ++i)
        columns.push_back(column(QStringLiteral("C%1").arg(i), {}));
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")}, std::move(columns));
    FakeChooser chooser(target);
    EXPECT_THROW(exportWith(r, chooser), platform::AppError);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old contents must survive byte for byte, and the folder check below shows that no
    // temporary file was left beside them.
    EXPECT_EQ(kept.readAll(), "earlier workbook");
    EXPECT_EQ(folderEntries(folder), QStringList{"kept.xlsx"});

    // A good export then replaces it.
    FakeChooser again(target);
    exportWith(request({item("ABCD2345", "T", "A", "1")}), again);
    EXPECT_EQ(readWorkbook(target).text(1, 0), "T");
    EXPECT_EQ(folderEntries(folder), QStringList{"kept.xlsx"});
}

TEST(ExcelExport, TheEventLoopKeepsTurningWhileAWorkbookIsWritten)
{
    TempFolder folder;
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> answers;
    // Three columns of 4,000 answers with 1,000 characters each make 12 million characters, enough
    // work for the writing to span many turns of the event loop.
    const QString answer(1000, u'x');
    for (int i = 0; i < 4000; ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        items.push_back(item(key, key, "A", "1"));
        answers.emplace_back(key, answer);
    }
    ExportRequest r = request(items, {column("One", answers), column("Two", answers), column("Three", answers)});
    FakeChooser chooser(folder.file("big.xlsx"));
    ManualClock clock;

    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    // An interval of 0 fires whenever the event loop comes round, so the count of turns measures
    // how free the loop was during the export.
    ticker.start(0);
    bool done = false;
    // The lambda captures nothing, so the running coroutine does not depend on the lambda object.
    // The request is moved into the coroutine, while the chooser, clock and flag are references to
    // locals that must outlive it.
    auto exporting = [](ExportRequest request, FakeChooser &c, ManualClock &k, bool &finished) -> QCoro::Task<> {
        co_await exportTable(std::move(request), c, k);
        finished = true;
    };
    // The task is kept in a variable while waitUntil turns the event loop, which lets both the
    // export and the ticker make progress.
    auto task = exporting(std::move(r), chooser, clock, done);
    ASSERT_TRUE(waitUntil([&done] { return done; }, std::chrono::seconds(60)));
    ticker.stop();
    // Written on the interface thread, the timer would get a handful of turns
    // at the awaits; on a worker it runs all through.
    EXPECT_GT(turns, 50);
    // Confirms that the export counted above was complete: 4,000 items and the heading row.
    EXPECT_EQ(readWorkbook(folder.file("big.xlsx")).rowCount, 4001);
}

} // namespace
} // namespace folvia::test::exporting
