// SPDX-License-Identifier: MIT
#include "export_test_support.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <zip.h>

namespace folvia::test::exporting {

// Builds the inputs for table export tests and reads the written files back. The item, column and
// request helpers assemble rows, AI columns and a whole request, and exportWith runs it to its
// end. Answers meet their rows through the item key, so both sides must be given the same key. For
// checking, markdownCells splits a line before unescapeMarkdown decodes a cell, while readWorkbook
// takes its XML parts from zipEntry. The workbook helpers pass one forward-only XML reader along,
// so each must leave it on the end tag of the element it was handed.
storage::ItemRow item(QString key, std::optional<QString> title, std::optional<QString> author,
                      std::optional<QString> year)
{
    storage::ItemRow row;
    row.itemKey = std::move(key);
    row.title = std::move(title);
    row.author = std::move(author);
    row.year = std::move(year);
    row.hasNotes = row.hasHighlights = row.hasAbstract = row.hasPdfContent = QStringLiteral("false");
    return row;
}

ai::CustomColumn column(QString displayName, std::vector<std::pair<QString, QString>> values)
{
    ai::CustomColumn c;
    // The column name is derived first because the next line moves displayName away.
    c.name = ai::deriveColumnName(displayName);
    c.displayName = std::move(displayName);
    for (const auto &[key, text] : values)
        c.values.set(key, text);
    c.aiConfig =
        ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false, ai::SourceFlags::all());
    return c;
}

ExportRequest request(std::vector<storage::ItemRow> items, std::vector<ai::CustomColumn> columns)
{
    ExportRequest r;
    r.title = QStringLiteral("Reading list");
    r.items = std::move(items);
    r.columns = std::move(columns);
    r.userId = QStringLiteral("1234567");
    r.webLibraryAddress = QStringLiteral("https://www.zotero.org/");
    return r;
}

folvia::exporting::ExportOutcome exportWith(ExportRequest r, FakeChooser &chooser)
{
    ManualClock clock;
    return run(folvia::exporting::exportTable(std::move(r), chooser, clock));
}

QStringList folderEntries(const TempFolder &folder)
{
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void makeBlockingFile(const QString &path)
{
    QFile blocker(path);
    // ASSERT_TRUE returns from this helper only, so the calling test goes on after a failure. The
    // file is closed when blocker goes out of scope, leaving an empty file at the path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

ExportRequest badInputRequest(const std::vector<QString> &texts, const QString &columnName)
{
    std::vector<storage::ItemRow> items;
    std::vector<std::pair<QString, QString>> answers;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The number is padded to five digits, so index 7 gives KEY00007. The same key goes to the
        // row and to its answer.
        const QString key = QStringLiteral("KEY%1").arg(i, 5, 10, QChar(u'0'));
        items.push_back(item(key, texts[i], texts[i], {}));
        answers.emplace_back(key, texts[i]);
    }
    return request(std::move(items), {column(columnName, std::move(answers))});
}

QStringList markdownCells(const QString &line)
{
    QStringList cells;
    QString current;
    bool escaped = false;
    for (QChar c : line) {
        if (escaped) {
            // A character after a backslash is taken as it is, so an escaped pipe does not end the
            // cell and an escaped backslash does not escape what follows it.
            current += c;
            escaped = false;
        } else if (c == u'\\') {
            // The backslash stays in the cell, because unescapeMarkdown needs it later. The line
            // "| a\|b | c |" gives the two cells "a\|b" and "c".
            current += c;
            escaped = true;
        } else if (c == u'|') {
            cells << current;
            current.clear();
        } else {
            current += c;
        }
    }
    cells << current;
    // The text before the first pipe and after the last one is not a cell.
    if (cells.size() < 2)
        return {};
    cells.removeFirst();
    cells.removeLast();
    for (QString &cell : cells) {
        if (cell.startsWith(u' '))
            cell.remove(0, 1);
        // Only the padding space is removed. A last space that follows a backslash is escaped and
        // belongs to the cell's text.
        if (cell.endsWith(u' ') && !cell.endsWith(QStringLiteral("\\ ")))
            cell.chop(1);
    }
    return cells;
}

QString unescapeMarkdown(const QString &cell)
{
    static const std::pair<QString, QChar> kEntities[] = {
        {QStringLiteral("&lt;"), u'<'}, {QStringLiteral("&gt;"), u'>'}, {QStringLiteral("&amp;"), u'&'}};
    QString out;
    bool escaped = false;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (!escaped && c == u'\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        // Entities are decoded in a single pass over the input, so "&amp;lt;" becomes "&lt;" and
        // is not decoded again to "<". An ampersand that starts none of the three entities is
        // kept.
        if (c == u'&') {
            const QStringView rest = QStringView(cell).mid(i);
            const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                             [&](const auto &e) { return rest.startsWith(e.first); });
            if (entity != std::end(kEntities)) {
                out += entity->second;
                // The loop's own increment takes the last step: for "&lt;" at index 5, i becomes 8
                // here and 9 on the next round.
                i += entity->first.size() - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// An archive that cannot be opened, a missing entry and a failed read all give empty bytes, so
// callers cannot tell them apart from an empty entry.
QByteArray zipEntry(const QString &path, const char *entry)
{
    int error = 0;
    const QByteArray file = QFile::encodeName(path);
    zip_t *archive = zip_open(file.constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, entry, 0, &stat) == 0) {
        if (zip_file_t *f = zip_fopen(archive, entry, 0)) {
            bytes.resize(static_cast<qsizetype>(stat.size));
            const zip_int64_t read = zip_fread(f, bytes.data(), stat.size);
            // The buffer was sized from the entry's recorded size. It is cut to what was really
            // read, and a negative count, libzip's sign of an error, leaves it empty.
            bytes.resize(read < 0 ? 0 : static_cast<qsizetype>(read));
            zip_fclose(f);
        }
    }
    zip_close(archive);
    return bytes;
}

namespace {

// Excel's escape for characters XML cannot hold: "_x0001_".
QString decodeExcelEscapes(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so the one at i + 6 must exist. In "_x000A_" the hex
        // digits are at i + 2 to i + 5. Text of that shape without valid hex is copied unchanged.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The text of a <si> or <is> element: every <t> inside it joined.
QString readStringItem(QXmlStreamReader &xml)
{
    // The name is copied because the view from name() does not outlast the next readNext.
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"t")
            text += xml.readElementText();
        else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return decodeExcelEscapes(text);
}

// Column letters count in base 26 with A as 1. For "AB12", A gives 1, B gives 1 * 26 + 2 = 28, the
// digit stops the loop and the result is 27. A reference with no leading capital gives -1.
int columnIndex(QStringView reference)
{
    int index = 0;
    for (QChar c : reference) {
        if (c < u'A' || c > u'Z')
            break;
        index = index * 26 + (c.unicode() - u'A' + 1);
    }
    return index - 1;
}

} // namespace

// The pointer leads into the map, so it is good only while this workbook and the cell's entry
// exist.
const SheetCell *Workbook::cell(int row, int column) const
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? nullptr : &found->second;
}

QString Workbook::text(int row, int column) const
{
    const SheetCell *c = cell(row, column);
    return c ? c->text : QString();
}

Workbook readWorkbook(const QString &path)
{
    Workbook book;
    const QByteArray workbookXml = zipEntry(path, "xl/workbook.xml");
    EXPECT_FALSE(workbookXml.isEmpty()) << "not a workbook: " << path.toStdString();
    QXmlStreamReader wb(workbookXml);
    while (!wb.atEnd()) {
        if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == u"sheet")
            book.sheetNames << wb.attributes().value(QLatin1String("name")).toString();
    }

    // Shared strings are read before the sheet because a cell of type "s" holds only an index into
    // this list. Without such an entry the list stays empty.
    QStringList shared;
    QXmlStreamReader ss(zipEntry(path, "xl/sharedStrings.xml"));
    while (!ss.atEnd()) {
        if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == u"si")
            shared << readStringItem(ss);
    }

    QXmlStreamReader xml(zipEntry(path, "xl/worksheets/sheet1.xml"));
    int row = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"col") {
            // A col element covers an inclusive range counted from 1: min 2 and max 4 set the
            // widths at 1, 2 and 3.
            const int min = xml.attributes().value(QLatin1String("min")).toInt();
            const int max = xml.attributes().value(QLatin1String("max")).toInt();
            const double width = xml.attributes().value(QLatin1String("width")).toDouble();
            for (int c = min; c <= max; ++c)
                book.widths[c - 1] = width;
        } else if (xml.name() == u"row") {
            row = xml.attributes().value(QLatin1String("r")).toInt() - 1;
            // This is the highest row number seen, not the number of row elements, so a gap
            // between rows counts too.
            book.rowCount = std::max(book.rowCount, row + 1);
        } else if (xml.name() == u"c") {
            const int column = columnIndex(xml.attributes().value(QLatin1String("r")));
            SheetCell cell;
            cell.type = xml.attributes().value(QLatin1String("t")).toString();
            QString value;
            // This inner loop consumes everything up to the closing c tag, so the outer loop next
            // sees what follows the cell.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == u"c")
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == u"f")
                    cell.formula = xml.readElementText();
                else if (xml.name() == u"v")
                    value = xml.readElementText();
                else if (xml.name() == u"is")
                    cell.text = readStringItem(xml);
            }
            // The type can be settled only after the children are read. An index past the list
            // gives an empty text, and types other than "s", "str" and inline strings leave text
            // empty.
            if (cell.type == u"s")
                cell.text = shared.value(value.toInt());
            else if (cell.type == u"str")
                cell.text = decodeExcelEscapes(value);
            book.cells[{row, column}] = cell;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return book;
}

} // namespace folvia::test::exporting
