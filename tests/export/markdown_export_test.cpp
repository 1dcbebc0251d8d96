// SPDX-License-Identifier: MIT
#include "bad_input.h"
#include "export_test_support.h"

#include <export/export_file_names.h>
#include <export/export_table.h>
#include <export/markdown_writer.h>
#include <export/table_exporter.h>

#include <platform/errors.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace folvia::test::exporting {
namespace {

using namespace folvia::exporting;

// Runs Markdown exports and compares the resulting text with what the request should give. The
// tests that go through exportWith take their path from a FakeChooser, usually inside a fresh
// TempFolder, and readText loads the file for comparison. They cover content and links, escaping,
// large output, cancelling, and folders or files in the way. The last test skips the dialog and
// the file system: it builds the table itself and hands it to writeMarkdown with a device that
// starts refusing writes. Rows and answers are paired by item key throughout.
QString readText(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The second item has no author or year and the first has no answer for Method, so both kinds of
// gap must show as empty cells and not shift the columns after them.
TEST(MarkdownExport, WritesTheCollectionWithAiColumnsAndLinks)
{
    TempFolder folder;
    ExportRequest r = request({item("ABCD2345", "Deep work", "Newport", "2016"), item("EFGH6789", "Shallow", {}, {})},
                              {column("Summary", {{"ABCD2345", "Focus *matters*"}, {"EFGH6789", "Less so"}}),
                               column("Method", {{"EFGH6789", "Survey"}})});
    r.options = {.includeWebLinks = true, .includeAppLinks = true, .format = ExportFormat::markdown};
    // With a user name set, web links use it as their first path part. Without one they use
    // "users/" and the user id, as the bad input test expects.
    r.userName = QStringLiteral("reader");
    FakeChooser chooser(folder.file("out.md"));

    const ExportOutcome outcome = exportWith(r, chooser);
    ASSERT_EQ(outcome.path, folder.file("out.md"));
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].title, "Save Markdown file");
    EXPECT_EQ(chooser.asked[0].extension, "md");
    // exportWith uses a clock of its own. The expected stamp is right only because a new
    // ManualClock starts at the same time as that one.
    ManualClock clock;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch());
    EXPECT_EQ(chooser.asked[0].proposedName,
              "Reading list_" + exportTimeStamp(QDateTime::fromMSecsSinceEpoch(millis.count())) + ".md");

    EXPECT_EQ(readText(folder.file("out.md")),
              "| Title | Author | Zotero Web | App Link | Summary | Method |\n"
              "| --- | --- | --- | --- | --- | --- |\n"
              "| Deep work | Newport 2016 | [Web](https://www.zotero.org/reader/items/ABCD2345) | "
              "[App](zotero://select/library/items/ABCD2345) | Focus \\*matters\\* |  |\n"
              "| Shallow |  | [Web](https://www.zotero.org/reader/items/EFGH6789) | "
              "[App](zotero://select/library/items/EFGH6789) | Less so | Survey |\n");
}

// Cells whose escaped text is five times its own, one larger than the
// writer's buffer, and lines that cross its flushes come out whole.
TEST(MarkdownExport, CellsAndLinesLargerThanTheWritersBufferComeOutWhole)
{
    TempFolder folder;
    // Each ampersand is written as "&amp;", so this cell grows from 300,000 to 1,500,000
    // characters. It sits in the middle of the table, with ordinary rows before and after it.
    const QString huge = QString(300000, u'&');
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> answers;
    for (int i = 0; i < 3000; ++i) {
        const QString key = QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        items.push_back(item(key, QStringLiteral("T%1").arg(i), {}, {}));
        // For i = 7 the answer is "<7> " a hundred times, 400 characters that become 1,000 once
        // the brackets are escaped.
        answers.emplace_back(key, i == 1500 ? huge : QStringLiteral("<%1> ").arg(i).repeated(100));
    }
    ExportRequest r = request(items, {column("Answer", answers)});
    r.options = {.includeWebLinks = false, .includeAppLinks = false, .format = ExportFormat::markdown};
    FakeChooser chooser(folder.file("big.md"));
    ASSERT_EQ(exportWith(r, chooser).path, folder.file("big.md"));

    const QStringList lines = readText(folder.file("big.md")).split(u'\n');
    // Two heading lines, 3,000 rows and the empty text after the last line feed.
    ASSERT_EQ(lines.size(), 2 + 3000 + 1);
    for (int i = 0; i < 3000; ++i) {
        // The last space of each answer is trimmed.
        const QString expected = i == 1500 ? QStringLiteral("&amp;").repeated(300000)
                                           : QStringList(100, QStringLiteral("&lt;%1&gt;").arg(i)).join(u' ');
        // ASSERT stops at the first wrong row, where EXPECT could print thousands of long lines.
        ASSERT_EQ(lines[2 + i], QStringLiteral("| T%1 |  | %2 |").arg(i).arg(expected)) << i;
    }
    EXPECT_EQ(lines.last(), QString());
}

TEST(MarkdownExport, GroupLinksEndWithASlashAndAnEmptyListKeepsTheHeader)
{
    TempFolder folder;
    ExportRequest r = request({item("ABCD2345", "T", "A", "2000")});
    // A group changes both links: they carry the group id in place of the user or library part,
    // and the web link gains a final slash that the personal one lacks.
    r.isGroup = true;
    r.groupId = QStringLiteral("4242");
    r.options = {.includeWebLinks = true, .includeAppLinks = true, .format = ExportFormat::markdown};
    FakeChooser chooser(folder.file("group.txt"));
    const ExportOutcome outcome = exportWith(r, chooser);
    // A chosen path without the ending gets it appended.
    ASSERT_EQ(outcome.path, folder.file("group.txt.md"));
    const QStringList lines = readText(*outcome.path).split(u'\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty text after the last line feed
    EXPECT_EQ(lines[2], "| T | A 2000 | [Web](https://www.zotero.org/groups/4242/items/ABCD2345/) | "
                        "[App](zotero://select/groups/4242/items/ABCD2345/) |");

    // With no items the file still holds the heading and separator lines, including the heading of
    // a column that has no answers.
    ExportRequest empty = request({}, {column("Summary", {})});
    empty.options.format = ExportFormat::markdown;
    // Without a title, the proposed file name falls back to a fixed start.
    empty.title.clear();
    FakeChooser emptyChooser(folder.file("empty.md"));
    exportWith(empty, emptyChooser);
    EXPECT_TRUE(emptyChooser.asked[0].proposedName.startsWith("literature_export_"));
    EXPECT_EQ(readText(folder.file("empty.md")), "| Title | Author | Summary |\n| --- | --- | --- |\n");
}

TEST(MarkdownExport, BadInputComesOutAsTextWithTheSameNumberOfCellsInEveryLine)
{
    TempFolder folder;
    const std::vector<QString> texts = badTexts();
    // Headings come from display names, which can hold the same texts.
    ExportRequest r = badInputRequest(texts, "Answer | with\npipe");
    // The copy keeps the answers and the derived name of the first column. Only the heading
    // differs, so two columns with the same name must both be written.
    ai::CustomColumn second = r.columns.front();
    second.displayName = QStringLiteral("`Plain`");
    r.columns.push_back(second);
    r.options = {.includeWebLinks = true, .includeAppLinks = false, .format = ExportFormat::markdown};
    FakeChooser chooser(folder.file("bad.md"));
    exportWith(r, chooser);

    QStringList lines = readText(folder.file("bad.md")).split(u'\n');
    ASSERT_EQ(lines.takeLast(), "");
    // One line for each text plus two for the heading. A line break that got through from a text
    // would raise this count.
    ASSERT_EQ(lines.size(), static_cast<int>(texts.size()) + 2);
    for (const QString &line : lines) {
        // The five cells are title, author, web link and the two custom columns. An unescaped pipe
        // in a text would add another.
        EXPECT_EQ(markdownCells(line).size(), 5) << line.toStdString();
        // Markup is written as character references, never as markup.
        EXPECT_FALSE(line.contains(u'<') || line.contains(u'>')) << line.toStdString();
    }

    const QStringList heading = markdownCells(lines[0]);
    // The line break in the display name comes out as a space, since a table heading has to fit on
    // one line.
    EXPECT_EQ(unescapeMarkdown(heading[3]), "Answer | with pipe");
    EXPECT_EQ(unescapeMarkdown(heading[4]), "`Plain`");
    for (size_t i = 0; i < texts.size(); ++i) {
        const QStringList cells = markdownCells(lines[static_cast<int>(i) + 2]);
        // The expected text has its whitespace collapsed and its ends trimmed, because that is
        // what remains of a text once it is written as a cell.
        const QString shown = platform::trimmed(platform::collapseWhitespace(texts[i]));
        EXPECT_EQ(unescapeMarkdown(cells[0]), shown) << texts[i].toStdString();
        EXPECT_EQ(unescapeMarkdown(cells[3]), shown) << texts[i].toStdString();
        EXPECT_TRUE(cells[2].startsWith("[Web](https://www.zotero.org/users/1234567/items/KEY"));
    }
}

TEST(MarkdownExport, CancelWritesNothing)
{
    TempFolder folder;
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.options.format = ExportFormat::markdown;
    FakeChooser chooser(std::nullopt);
    const ExportOutcome outcome = exportWith(r, chooser);
    EXPECT_FALSE(outcome.path.has_value());
    // An empty answer is no path either (it would name the working folder).
    FakeChooser empty(QString{});
    EXPECT_FALSE(exportWith(r, empty).path.has_value());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // Adding the ending to an empty path would give ".md" in the working folder, outside the
    // temporary folder checked above.
    EXPECT_FALSE(QFile::exists(".md"));
}

TEST(MarkdownExport, MissingFoldersAreCreated)
{
    TempFolder folder;
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.options.format = ExportFormat::markdown;
    FakeChooser chooser(folder.file("a/b/c/out.md"));
    exportWith(r, chooser);
    EXPECT_TRUE(QFile::exists(folder.file("a/b/c/out.md")));
}

// Tests may run as root, for whom permission bits do not stop a write; a
// folder path that runs through a plain file cannot be written by anyone.
TEST(MarkdownExport, AnUnwritableFolderFailsWithAReasonAndLeavesNoFile)
{
    TempFolder folder;
    makeBlockingFile(folder.file("blocker"));
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.options.format = ExportFormat::markdown;
    FakeChooser chooser(folder.file("blocker/sub/out.md"));
    try {
        exportWith(r, chooser);
        FAIL() << "the export succeeded";
    } catch (const platform::AppError &error) {
        // The failure text is put together from the format's prefix and the error's printable
        // form, so this checks the full sentence and the folder it names.
        EXPECT_EQ(exportFailurePrefix(ExportFormat::markdown) + error.printable(),
                  "Failed to export to Markdown: Exception: Cannot create the folder " + folder.file("blocker/sub"));
    }
    // Only the blocker may remain, so neither a partly made folder nor a temporary file was left
    // behind.
    EXPECT_EQ(folderEntries(folder), QStringList{"blocker"});
}

TEST(MarkdownExport, AnEarlierFileIsReplacedWholeAndAFolderInTheWayIsAnError)
{
    TempFolder folder;
    const QString target = folder.file("kept.md");
    {
        // The inner scope closes the earlier file before the export replaces it.
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // The old content is far longer than the new table, so anything left of it would show up
        // in the comparison.
        earlier.write(QByteArray(10000, 'x'));
    }
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.options.format = ExportFormat::markdown;
    FakeChooser chooser(target);
    exportWith(r, chooser);
    EXPECT_EQ(readText(target), "| Title | Author |\n| --- | --- |\n| T | A 1 |\n");

    ASSERT_TRUE(QDir().mkpath(folder.file("folder.md")));
    FakeChooser intoFolder(folder.file("folder.md"));
    // exportWith takes the request by value, so r is still whole here and can be exported a second
    // time.
    EXPECT_THROW(exportWith(r, intoFolder), platform::AppError);
    EXPECT_EQ(folderEntries(folder), (QStringList{"folder.md", "kept.md"}));
}

// A device that takes a number of writes and refuses the next.
class RefusingDevice final : public QIODevice {
public:
    // QIODevice passes writes on to writeData only while it is open, so the device opens itself at
    // once.
    explicit RefusingDevice(int writesTaken) : m_left(writesTaken) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // The count is tested before it drops. With 1, the first write sees 1 and is taken, and
        // the second sees 0 and is refused. Every later write is refused too.
        if (m_left-- <= 0) {
            // QIODevice keeps this text as its error string, and the test expects it back as the
            // message of the exception.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, size);
        return size;
    }

private:
    int m_left;
};

// The lines of a large table are escaped in runs while earlier ones are
// written: a refused write stops it all and is reported, wherever it comes,
// and what was taken is the file's start, in order.
TEST(MarkdownExport, ARefusedWriteInALargeTableFailsWithTheDevicesReason)
{
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> answers;
    for (int i = 0; i < 6000; ++i) {
        const QString key = QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        items.push_back(item(key, QStringLiteral("T%1").arg(i), {}, {}));
        answers.emplace_back(key, QStringLiteral("<%1> ").arg(i).repeated(100));
    }
    const ExportTable table = buildExportTable(request(items, {column("Answer", answers)}), GroupLinkEnding::slash);
    // A budget of 1,000 writes has to be enough for the whole table. The line count below confirms
    // it, which makes this output the reference for the refused runs.
    RefusingDevice whole(1000);
    writeMarkdown(table, whole);
    const QList<QByteArray> lines = whole.taken.split('\n');
    ASSERT_EQ(lines.size(), 2 + 6000 + 1);
    EXPECT_TRUE(lines[2 + 5999].startsWith("| T5999 |  | &lt;5999&gt; "));

    // Refusals come at the first, second and fourth write. The table escapes to more than seven
    // million bytes, so it must need more than three writes for the last case to hold.
    for (const int taken : {0, 1, 3}) {
        RefusingDevice device(taken);
        try {
            writeMarkdown(table, device);
            // ADD_FAILURE lets the loop go on to the next budget, where FAIL would leave the test.
            ADD_FAILURE() << "the write succeeded after " << taken << " writes";
        } catch (const platform::AppError &error) {
            EXPECT_EQ(error.message(), "No space left on device");
        }
        // The bytes taken before the refusal must match the start of the full output, which would
        // fail if runs were written out of order.
        EXPECT_TRUE(whole.taken.startsWith(device.taken)) << taken;
    }
}

} // namespace
} // namespace folvia::test::exporting
