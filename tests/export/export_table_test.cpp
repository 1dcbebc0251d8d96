// SPDX-License-Identifier: MIT
#include "export_test_support.h"

#include <export/excel_writer.h>
#include <export/export_file_names.h>
#include <export/export_table.h>
#include <export/markdown_writer.h>
#include <export/table_exporter.h>

#include <platform/errors.h>

#include <QDir>
#include <QFileInfo>

#include <sys/resource.h>

#include <csignal>

#include <platform/text.h>

#include <gtest/gtest.h>

namespace folvia::test::exporting {
namespace {

using namespace folvia::exporting;

TEST(EscapeMarkdownCell, EscapesTableAndEmphasisCharactersAndCollapsesWhiteSpace)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {QStringLiteral("a|b*c_d[e]f\\g"), QStringLiteral("a\\|b\\*c\\_d\\[e\\]f\\\\g")},
        {QStringLiteral("x\n\ty  z"), QStringLiteral("x y z")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("\u00A0x\u00A0"), QStringLiteral("x")},
        {QStringLiteral("line one\r\nline two"), QStringLiteral("line one line two")},
        {QStringLiteral("use `code` here"), QStringLiteral("use \\`code\\` here")},
        {QStringLiteral("\u0085 x \u0085"), QStringLiteral("x")},
        {QStringLiteral("a\u3000\u2028b\uFEFF"), QStringLiteral("a b")},
        {QStringLiteral("Smith "), QStringLiteral("Smith")},
        // Markup and character references come out as text in a viewer
        // that renders HTML.
        {QStringLiteral("<img src=http://x/p.png> </td></tr>"),
         QStringLiteral("&lt;img src=http://x/p.png&gt; &lt;/td&gt;&lt;/tr&gt;")},
        {QStringLiteral("R&D &amp; &#60;"), QStringLiteral("R&amp;D &amp;amp; &amp;#60;")},
        {QStringLiteral("Größe  😀 données"), QStringLiteral("Größe 😀 données")},
        {QStringLiteral("a b​c d"), QStringLiteral("a b​c d")},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(escapeMarkdownCell(input), expected) << input.toStdString();
}

// Long texts drawn from the characters that matter, against the rules
// applied one after another: the writer copies plain runs many bytes at a
// time, and a special character or a second space may stand anywhere.
TEST(EscapeMarkdownCell, LongTextsComeOutAsTheRulesSay)
{
    const QStringList pieces = {"a", "Z", "9", " ", "  ", "\t",     "\n",     "\r\n",   "\\",     "|", "*", "_",   "[",
                                "]", "`", "<", ">", "&",  "\u00A0", "\u0085", "\u2003", "\u3000", "é", "😀", "word"};
    auto rules = [](const QString &text) {
        QString escaped;
        for (const QChar c : text) {
            if (QStringLiteral("\\|*_[]`").contains(c))
                escaped += u'\\';
            if (c == u'<')
                escaped += QStringLiteral("&lt;");
            else if (c == u'>')
                escaped += QStringLiteral("&gt;");
            else if (c == u'&')
                escaped += QStringLiteral("&amp;");
            else
                escaped += c;
        }
        return platform::trimmed(platform::collapseWhitespace(escaped));
    };
    quint32 seed = 7;
    for (int n = 0; n < 2000; ++n) {
        QString text;
        const int length = 1 + n % 90;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly plain letters, so that long plain runs occur.
            const quint32 pick = (seed >> 8) % 100;
            text += pick < 70 ? pieces[static_cast<int>(pick % 3)] : pieces[static_cast<int>(pick % pieces.size())];
        }
        ASSERT_EQ(escapeMarkdownCell(text), rules(text)) << text.toStdString();
    }
}

TEST(ExportTable, ColumnsCellsAndLinksOfThePersonalLibrary)
{
    ExportRequest r = request({item("ABCD2345", "Deep work", "Newport", "2016"), item("EFGH6789", {}, {}, {}),
                               item("JKLM1234", "No year", "Smith", {})},
                              {column("Summary", {{"ABCD2345", "Focus matters"}}), column("Method", {})});
    r.options.includeWebLinks = true;
    r.options.includeAppLinks = true;

    const ExportTable table = buildExportTable(r, GroupLinkEnding::slash);
    EXPECT_EQ(table.headings, (QStringList{"Title", "Author", "Zotero Web", "App Link", "Summary", "Method"}));
    ASSERT_EQ(table.rows.size(), 3u);
    const auto &first = table.rows[0];
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], (ExportCell{"Deep work", {}}));
    EXPECT_EQ(first[1], (ExportCell{"Newport 2016", {}}));
    // No stored user name: the web link goes through the user id.
    EXPECT_EQ(first[2], (ExportCell{"https://www.zotero.org/users/1234567/items/ABCD2345", "Web"}));
    EXPECT_EQ(first[3], (ExportCell{"zotero://select/library/items/ABCD2345", "App"}));
    EXPECT_EQ(first[4].text, "Focus matters");
    EXPECT_EQ(first[5].text, "");
    // Without author and year the Author cell is one space; without a year
    // it ends with one.
    EXPECT_EQ(table.rows[1][0].text, "");
    EXPECT_EQ(table.rows[1][1].text, " ");
    EXPECT_EQ(table.rows[2][1].text, "Smith ");
    EXPECT_EQ(table.rows[1][4].text, "");
}

// A column's texts are found by key whatever order they were stored in:
// in the rows' order, reversed, with gaps, and for keys that are not ASCII;
// the table holds them after the request is gone.
TEST(ExportTable, EachRowGetsItsOwnTextInAnyStoredOrder)
{
    const QStringList keys = {"AAAA1111", "BBBB2222", "CCCC3333", "DDDD4444", "EEEE5555", QStringLiteral("KEY\u00C9")};
    std::vector<storage::ItemRow> items;
    for (const QString &key : keys)
        items.push_back(item(key, key, {}, {}));
    auto texts = [&](std::vector<int> order) {
        std::vector<std::pair<QString, QString>> values;
        for (const int i : order)
            values.emplace_back(keys[i], QStringLiteral("text of ") + keys[i]);
        return values;
    };
    // The request goes before the cells are read: the table keeps the texts.
    const ExportTable table = buildExportTable(
        request(items, {column("Same", texts({0, 1, 2, 3, 4, 5})), column("Reversed", texts({5, 4, 3, 2, 1, 0})),
                        column("Gaps", texts({4, 1, 2, 5})), column("Other keys", {{"ZZZZ9999", "not an item"}})}),
        GroupLinkEnding::plain);
    ASSERT_EQ(table.rows.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const QByteArray own = (QStringLiteral("text of ") + keys[static_cast<int>(i)]).toUtf8();
        const auto &cells = table.rows[i];
        ASSERT_EQ(cells.size(), 6u);
        EXPECT_EQ(cells[2].text, own) << i;
        EXPECT_EQ(cells[3].text, own) << i;
        EXPECT_EQ(cells[4].text, i == 0 || i == 3 ? QByteArray() : own) << i;
        EXPECT_EQ(cells[5].text, QByteArray()) << i;
    }
}

// The cells' own texts share large blocks: a table of several blocks still
// gives every cell its own bytes, and a copy of the table outlives the
// original.
TEST(ExportTable, CellsOfATableLargerThanItsTextBlocksKeepTheirBytes)
{
    std::vector<storage::ItemRow> items;
    for (int i = 0; i < 3000; ++i) {
        const QString key = QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        items.push_back(item(key, QStringLiteral("Title %1 ").arg(i).repeated(40), QStringLiteral("Ö%1").arg(i),
                             i % 3 == 0 ? std::optional<QString>() : QStringLiteral("20%1").arg(i % 100)));
    }
    ExportRequest r = request(items);
    r.options.includeWebLinks = true;
    r.options.includeAppLinks = true;
    std::optional<ExportTable> original = buildExportTable(r, GroupLinkEnding::plain);
    const ExportTable table = *original;
    original.reset();
    ASSERT_EQ(table.rows.size(), items.size());
    EXPECT_GT(table.textBlocks.size(), 1u);
    EXPECT_FALSE(table.rows[0][2].text.isEmpty());
    for (size_t i = 0; i < items.size(); ++i) {
        const storage::ItemRow &row = items[i];
        const auto &cells = table.rows[i];
        ASSERT_EQ(cells.size(), 4u);
        EXPECT_EQ(cells[0].text, row.title->toUtf8());
        EXPECT_EQ(cells[1].text, (*row.author + QStringLiteral(" ") + row.year.value_or(QString())).toUtf8());
        EXPECT_EQ(cells[2].text, webLibraryLink(r, row.itemKey, GroupLinkEnding::plain).toUtf8());
        EXPECT_EQ(cells[3].text, appLink(r, row.itemKey, GroupLinkEnding::plain).toUtf8());
    }
}

// A large table is built in parts: the rows on either side of each part's
// first row get their own texts and links, whatever order the columns were
// stored in, and keys that make no link leave their cell empty.
TEST(ExportTable, ALargeTableBuiltInPartsHasEveryRowsOwnCells)
{
    constexpr int kRows = 13000;
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> inOrder;
    std::vector<std::pair<QString, QString>> reversed;
    for (int i = 0; i < kRows; ++i) {
        const QString key = i % 1000 == 999 ? QStringLiteral("bad key %1").arg(i)
                                            : QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        items.push_back(item(key, QStringLiteral("Title %1").arg(i), QStringLiteral("Author %1").arg(i), {}));
        if (i % 7 != 0)
            inOrder.emplace_back(key, QStringLiteral("first %1").arg(i));
    }
    for (int i = kRows - 1; i >= 0; --i)
        reversed.emplace_back(items[static_cast<size_t>(i)].itemKey, QStringLiteral("second %1").arg(i));
    ExportRequest r = request(items, {column("First", inOrder), column("Second", reversed)});
    r.options.includeWebLinks = true;
    r.options.includeAppLinks = false;
    const ExportTable table = buildExportTable(r, GroupLinkEnding::plain);
    ASSERT_EQ(table.rows.size(), static_cast<size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
        const auto &cells = table.rows[static_cast<size_t>(i)];
        ASSERT_EQ(cells.size(), 5u) << i;
        ASSERT_EQ(cells[0].text, QStringLiteral("Title %1").arg(i).toUtf8()) << i;
        ASSERT_EQ(cells[1].text, QStringLiteral("Author %1 ").arg(i).toUtf8()) << i;
        ASSERT_EQ(cells[2].text,
                  webLibraryLink(r, items[static_cast<size_t>(i)].itemKey, GroupLinkEnding::plain).toUtf8())
            << i;
        ASSERT_EQ(cells[2].text.isEmpty(), i % 1000 == 999) << i;
        ASSERT_EQ(cells[3].text, i % 7 == 0 ? QByteArray() : QStringLiteral("first %1").arg(i).toUtf8()) << i;
        ASSERT_EQ(cells[4].text, QStringLiteral("second %1").arg(i).toUtf8()) << i;
    }
}

// The titles and authors are encoded straight into the blocks: every text,
// at each boundary of the encoding and with paired or lone surrogates, comes
// out as QString::toUtf8 gives it.
TEST(ExportTable, TitleAndAuthorBytesAreThoseOfTheTextsUtf8)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const std::vector<QString> texts = {
        QString(QChar(0x7F)) + QChar(0x80) + QChar(0x7FF) + QChar(0x800),
        QString(QChar(0xD7FF)) + QChar(0xE000) + QChar(0xFFFD) + QChar(0xFFFE) + QChar(0xFFFF),
        QString(QChar(0)) + QStringLiteral("a\tb"),
        QStringLiteral("emoji ") + pair + QStringLiteral(" end"),
        QStringLiteral("lone high ") + QChar(0xD83D) + QStringLiteral(" after"),
        QStringLiteral("lone low ") + QChar(0xDE00),
        QString(QChar(0xD83D)),
        QStringLiteral("Größe données ") + QString(300, QChar(0x4E2D)),
    };
    std::vector<storage::ItemRow> items;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString &text = texts[i];
        const QString other = texts[(i + 1) % texts.size()];
        items.push_back(item(QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0')), text, text, other));
    }
    const ExportTable table = buildExportTable(request(items), GroupLinkEnding::plain);
    ASSERT_EQ(table.rows.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const storage::ItemRow &row = items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(table.rows[i][0].text, row.title->toUtf8());
        EXPECT_EQ(table.rows[i][1].text, row.author->toUtf8() + " " + row.year->toUtf8());
    }
}

TEST(ExportTable, WithoutLinkOptionsOnlyTitleAuthorAndCustomColumns)
{
    const ExportTable table =
        buildExportTable(request({item("ABCD2345", "T", "A", "1")}, {column("Notes A", {})}), GroupLinkEnding::plain);
    EXPECT_EQ(table.headings, (QStringList{"Title", "Author", "Notes A"}));
    EXPECT_EQ(table.rows.at(0).size(), 3u);
}

TEST(ExportTable, GroupLinksUseTheGroupIdAndEndAsTheFileKindWants)
{
    ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
    r.isGroup = true;
    r.groupId = QStringLiteral("998877");
    r.userName = QStringLiteral("someone");
    EXPECT_EQ(webLibraryLink(r, "ABCD2345", GroupLinkEnding::slash),
              "https://www.zotero.org/groups/998877/items/ABCD2345/");
    EXPECT_EQ(webLibraryLink(r, "ABCD2345", GroupLinkEnding::plain),
              "https://www.zotero.org/groups/998877/items/ABCD2345");
    EXPECT_EQ(appLink(r, "ABCD2345", GroupLinkEnding::slash), "zotero://select/groups/998877/items/ABCD2345/");
    EXPECT_EQ(appLink(r, "ABCD2345", GroupLinkEnding::plain), "zotero://select/groups/998877/items/ABCD2345");
    // Personal links never get the slash.
    r.isGroup = false;
    EXPECT_EQ(appLink(r, "ABCD2345", GroupLinkEnding::slash), "zotero://select/library/items/ABCD2345");
    EXPECT_EQ(webLibraryLink(r, "ABCD2345", GroupLinkEnding::slash), "https://www.zotero.org/someone/items/ABCD2345");
}

TEST(ExportTable, LinksComeOnlyFromValidKeysAndIds)
{
    ExportRequest r = request({});
    // A user name is percent-encoded as one path segment, so it cannot end
    // the address or a formula's text.
    r.userName = QStringLiteral("a\"b) c/d");
    EXPECT_EQ(webLibraryLink(r, "ABCD2345", GroupLinkEnding::plain),
              "https://www.zotero.org/a%22b%29%20c%2Fd/items/ABCD2345");

    struct Case {
        const char *what;
        QString itemKey;
        bool isGroup;
        QString groupId;
        QString userId;
    };
    const std::vector<Case> refused = {
        {"key with a quote", QStringLiteral("AB\"CD"), false, {}, QStringLiteral("1")},
        {"key with a slash", QStringLiteral("AB/../CD"), false, {}, QStringLiteral("1")},
        {"empty key", QString(), false, {}, QStringLiteral("1")},
        {"key too long", QString(33, u'A'), false, {}, QStringLiteral("1")},
        {"group id not digits", QStringLiteral("ABCD2345"), true, QStringLiteral("12a"), {}},
        {"empty group id", QStringLiteral("ABCD2345"), true, QString(), {}},
    };
    for (const Case &c : refused) {
        ExportRequest q = request({});
        q.isGroup = c.isGroup;
        q.groupId = c.groupId;
        q.userId = c.userId;
        EXPECT_EQ(webLibraryLink(q, c.itemKey, GroupLinkEnding::plain), "") << c.what;
        EXPECT_EQ(appLink(q, c.itemKey, GroupLinkEnding::plain), "") << c.what;
    }
    // No user name and a user id that is not digits: no web link, but the
    // app link needs neither.
    ExportRequest q = request({});
    q.userId = QStringLiteral("12 OR 1");
    EXPECT_EQ(webLibraryLink(q, "ABCD2345", GroupLinkEnding::plain), "");
    EXPECT_EQ(appLink(q, "ABCD2345", GroupLinkEnding::plain), "zotero://select/library/items/ABCD2345");

    // In the table such a link is an empty text cell, not a link.
    q.options.includeWebLinks = true;
    q.items = {item("ABCD2345", "T", {}, {})};
    const ExportTable table = buildExportTable(q, GroupLinkEnding::plain);
    EXPECT_FALSE(table.rows[0][2].isLink());
    EXPECT_EQ(table.rows[0][2].text, "");
}

TEST(ExportFileNames, TimeStampProposedNamesAndEndings)
{
    EXPECT_EQ(exportTimeStamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7))), "20240305_0907");
    EXPECT_EQ(exportTimeStamp(QDateTime(QDate(2026, 12, 16), QTime(23, 59))), "20261216_2359");

    const QString stamp = QStringLiteral("20240305_0907");
    const std::vector<std::tuple<QString, ExportFormat, QString>> names = {
        {"Reading list", ExportFormat::markdown, "Reading list_20240305_0907.md"},
        {"Reading list", ExportFormat::excel, "Reading list_20240305_0907.xlsx"},
        {"", ExportFormat::markdown, "literature_export_20240305_0907.md"},
        {"", ExportFormat::excel, "_20240305_0907.xlsx"},
        {"a/b\\c:d*e?f\"g<h>i|j", ExportFormat::excel, "a_b_c_d_e_f_g_h_i_j_20240305_0907.xlsx"},
        {"tab\there\nnew", ExportFormat::markdown, "tab_here_new_20240305_0907.md"},
        {"Résumé 😀 دراسة", ExportFormat::markdown, "Résumé 😀 دراسة_20240305_0907.md"},
    };
    for (const auto &[title, format, expected] : names)
        EXPECT_EQ(proposedFileName(title, stamp, format), expected) << title.toStdString();

    // Bidirectional controls go; a long title is cut after its last whole
    // character within 100 units and 200 bytes.
    const std::vector<std::pair<QString, QString>> titles = {
        {QStringLiteral("\u202Eevil\u202C \u2067name\u2069\u200F"), "evil name"},
        {QString(99, u'a') + QStringLiteral("e\u0301 and more"), QString(99, u'a')},
        {QString(100, u'a') + QStringLiteral("b"), QString(100, u'a')},
        {QString(150, QChar(0x6F22)), QString(66, QChar(0x6F22))},
        {QString(98, u'a') + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), QString(98, u'a')},
    };
    for (const auto &[title, part] : titles) {
        EXPECT_EQ(proposedTitlePart(title), part) << title.toStdString();
        EXPECT_EQ(proposedFileName(title, stamp, ExportFormat::markdown), part + "_20240305_0907.md");
    }

    EXPECT_EQ(withExtension("/tmp/out.txt", "md"), "/tmp/out.txt.md");
    EXPECT_EQ(withExtension("/tmp/out.md", "md"), "/tmp/out.md");
    EXPECT_EQ(withExtension("/tmp/Notes.MD", "md"), "/tmp/Notes.MD");
    EXPECT_EQ(withExtension("/tmp/book", "xlsx"), "/tmp/book.xlsx");
    EXPECT_EQ(withExtension("/tmp/book.xlsx", "xlsx"), "/tmp/book.xlsx");
}

// Answers the save dialog with the proposed name in a folder, as a user who
// only presses Save does.
class ProposedNameChooser final : public folvia::exporting::SaveFileChooser {
public:
    explicit ProposedNameChooser(QString folder) : m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString proposedName, QString) override
    {
        std::optional<QString> answer = QDir(m_folder).filePath(proposedName);
        co_return answer;
    }

private:
    QString m_folder;
};

TEST(ExportFileNames, ACollectionOfAnyNameExportsUnderTheProposedName)
{
    TempFolder folder;
    const QString title = QStringLiteral("\u202E") + QString(300, u'\u00E9') + QStringLiteral(" notes");
    for (const ExportFormat format : {ExportFormat::markdown, ExportFormat::excel}) {
        ExportRequest r = request({item("ABCD2345", "T", "A", "1")});
        r.title = title;
        r.options.format = format;
        ProposedNameChooser chooser(folder.path());
        const ManualClock clock;
        const auto outcome = test::run(folvia::exporting::exportTable(r, chooser, clock));
        ASSERT_TRUE(outcome.path.has_value());
        EXPECT_TRUE(QFileInfo(*outcome.path).isFile()) << outcome.path->toStdString();
        const QString name = QFileInfo(*outcome.path).fileName();
        EXPECT_TRUE(name.startsWith(QString(100, u'\u00E9') + u'_')) << name.toStdString();
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

// While it lives, the system refuses writes that would take any file past
// `bytes`, as a full disk does: a write past it fails part-way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(TableExport, AnExportOntoAFullDiskSaysTheDiskIsFull)
{
    // Letters in no order, so that the workbook's compression keeps them
    // large too: 800 000 units of text.
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> answers;
    quint32 seed = 1;
    for (int i = 0; i < 400; ++i) {
        const QString key = QStringLiteral("K%1").arg(i, 7, 10, QLatin1Char('0'));
        items.push_back(item(key, QStringLiteral("Title %1").arg(i), "A", "2020"));
        QString text(2000, u' ');
        for (QChar &c : text) {
            seed = seed * 1664525u + 1013904223u;
            c = QChar(u'a' + (seed >> 24) % 26);
        }
        answers.emplace_back(key, text);
    }
    struct Case {
        ExportFormat format;
        qint64 room;
        bool full;
    };
    const Case cases[] = {
        // Less room than the text: refused before anything is written (a
        // workbook's temporary pieces would be cut without a word).
        {ExportFormat::markdown, 4096, true},
        {ExportFormat::excel, 4096, true},
        // Room for the text but not for the file around it: the write fails
        // part-way.
        {ExportFormat::markdown, 900 * 1000, true},
        // With room left the failure is the writer's own.
        {ExportFormat::markdown, qint64(1) << 40, false},
    };
    for (const Case &c : cases) {
        TempFolder folder;
        ExportRequest r = request(items, {column("Summary", answers)});
        r.options.format = c.format;
        FakeChooser chooser(folder.file("out"));
        const ManualClock clock;
        QString message;
        {
            // The system refuses to take any file past 64 KB, as a full
            // disk would.
            const FileSizeLimit limit(64 * 1024);
            try {
                test::run(folvia::exporting::exportTable(r, chooser, clock, [&c](const QString &) { return c.room; }));
            } catch (const platform::AppError &error) {
                message = exportFailurePrefix(c.format) + error.printable();
            }
        }
        SCOPED_TRACE(message.toStdString());
        const QString path = folder.file(c.format == ExportFormat::markdown ? "out.md" : "out.xlsx");
        const QString full = exportFailurePrefix(c.format) + QStringLiteral("Exception: The disk is full: ") +
                             QDir::toNativeSeparators(path) +
                             QStringLiteral(" could not be written. Free some space and export again.");
        EXPECT_EQ(message == full, c.full);
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(folderEntries(folder).isEmpty());
    }
}

TEST(ExcelCells, LongTextsAreCutToTheCellLimitAndFormulasQuoteTheirTexts)
{
    const QString fits(kExcelCellLimit, u'a');
    bool shortened = true;
    EXPECT_EQ(excelCellText(fits, &shortened), fits);
    EXPECT_FALSE(shortened);
    const QString cut = excelCellText(QString(kExcelCellLimit + 10, u'b'), &shortened);
    EXPECT_TRUE(shortened);
    EXPECT_EQ(cut.size(), kExcelCellLimit);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("b\u2026")));
    // A cut never splits an emoji's surrogate pair.
    QString emoji;
    while (emoji.size() < kExcelCellLimit + 4)
        emoji += QStringLiteral("😀");
    const QString emojiCut = excelCellText(emoji);
    EXPECT_LE(emojiCut.size(), kExcelCellLimit);
    EXPECT_FALSE(emojiCut.at(emojiCut.size() - 2).isHighSurrogate());
    // Text that looks like the file's own escape is kept as typed, and the
    // escape counts towards the limit.
    EXPECT_EQ(excelCellText(QStringLiteral("_x0041_ and _x00zz_ and _x")), "_x005F_x0041_ and _x00zz_ and _x");
    EXPECT_EQ(excelCellText(QStringLiteral("nul\u0000here")), QStringLiteral("nul\uFFFDhere"));
    const QString escapes = QStringLiteral("_x0041_").repeated(kExcelCellLimit / 7);
    const QString escapedCut = excelCellText(escapes, &shortened);
    EXPECT_TRUE(shortened);
    EXPECT_LE(escapedCut.size(), kExcelCellLimit);
    EXPECT_GT(escapedCut.size(), kExcelCellLimit - 20);
    EXPECT_TRUE(escapedCut.endsWith(QStringLiteral("\u2026")));

    EXPECT_EQ(hyperlinkFormula("zotero://select/library/items/ABCD2345", "Web"),
              "=HYPERLINK(\"zotero://select/library/items/ABCD2345\", \"Web\")");
    EXPECT_EQ(hyperlinkFormula("x\"y", "A\"B"), "=HYPERLINK(\"x\"\"y\", \"A\"\"B\")");
    EXPECT_EQ(hyperlinkFormula(QString(kExcelLinkLimit, u'a'), "Web").isEmpty(), false);
    EXPECT_EQ(hyperlinkFormula(QString(kExcelLinkLimit + 1, u'a'), "Web"), "");
}

} // namespace
} // namespace folvia::test::exporting
