// SPDX-License-Identifier: MIT
#include "excel_writer.h"
#include "export_folder.h"

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace folvia::exporting {

using platform::AppError;

namespace {

// Widths are in the library's column unit, roughly one character of the default font.
constexpr double kFirstWidth = 40;
constexpr double kSecondWidth = 25;
constexpr double kOtherWidth = 20;

const QString kEllipsis = QStringLiteral("\u2026");

// The library reports failures as return codes. Turning them into exceptions stops the export at
// the first failed call and leaves the cleanup to the destructors of Workbook and QTemporaryFile.
void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw AppError(QString::fromUtf8(lxw_strerror(error)));
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Workbook readers turn "_x" + four hex digits + "_" into the character with
// that code (it is how the file carries control characters). A text that
// holds such a sequence itself gets its underscore written as "_x005F_", so
// it reads back as typed.
bool startsExcelEscape(const QString &text, qsizetype i)
{
    // The sequence is seven units long, so index i + 6 must exist; testing that first keeps the
    // at() calls here and in the loop within the text.
    if (i + 6 >= text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' || text.at(i + 6) != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        if (!isHex(text.at(k)))
            return false;
    }
    return true;
}

// The cell text as the file carries it. The C interface ends a text at
// U+0000, so that one character is written as U+FFFD and nothing after it is
// lost.
QString storedCellText(const QString &text)
{
    // Most texts need no change and are returned without a rebuild. Finding "_x" is only a hint;
    // startsExcelEscape decides at each position.
    const bool hasNull = text.contains(QChar(u'\0'));
    const bool hasEscape = text.contains(QStringLiteral("_x"));
    if (!hasNull && !hasEscape)
        return text;
    QString copy;
    copy.reserve(text.size() + 16);
    // Only the leading underscore is replaced and the rest is copied by the following steps:
    // "_x000D_" becomes "_x005F_x000D_". A closing underscore is tested again as a possible start,
    // so in "_x0041_x0042_" both sequences are escaped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\0')
            copy += QChar(0xFFFD);
        else if (startsExcelEscape(text, i))
            copy += QStringLiteral("_x005F_");
        else
            copy += text.at(i);
    }
    return copy;
}

QString cutWithEllipsis(const QString &text, qsizetype limit)
{
    // The limit includes the ellipsis, which takes one UTF-16 unit. It must be at least 2 so that
    // there is a unit to look at; if that is the first half of a surrogate pair it is dropped too,
    // as half a character is not valid text.
    qsizetype keep = limit - kEllipsis.size();
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + kEllipsis;
}

} // namespace

// The limit applies to the stored form, escapes included, so a text that fits as typed can still
// be shortened. The cut is made in the original text and escaped afterwards, which keeps an escape
// from being split.
QString excelCellText(const QString &text, bool *shortened)
{
    QString stored = storedCellText(text);
    if (shortened)
        *shortened = stored.size() > kExcelCellLimit;
    if (stored.size() <= kExcelCellLimit)
        return stored;
    qsizetype keep = std::min(text.size(), kExcelCellLimit);
    stored = storedCellText(cutWithEllipsis(text, keep));
    // Escapes make the stored text longer than the cut: cut again, by the
    // share of the text that is too much.
    while (stored.size() > kExcelCellLimit) {
        const qsizetype excess = stored.size() - kExcelCellLimit;
        // With a limit of 100, keep at 100 and 160 units stored, the excess is 60 and keep drops
        // by 60 * 100 / 160 = 37 to 63. Dropping by at least 1 lets the loop move on when the
        // share rounds to 0, and the floor of 2 is what cutWithEllipsis needs.
        keep = std::max<qsizetype>(2, keep - std::max<qsizetype>(1, excess * keep / stored.size()));
        stored = storedCellText(cutWithEllipsis(text, keep));
    }
    return stored;
}

namespace {

// Going through UTF-16 keeps names with non-ASCII characters intact, whatever narrow encoding the
// system uses.
std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

class Workbook {
public:
    Workbook(const QString &path, bool constantMemory)
    {
        lxw_workbook_options options{};
        // In constant memory mode the library flushes a row once a later one begins, so cells must
        // arrive row by row, as writeWorkbook sends them.
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        const QByteArray file = QFile::encodeName(path);
        m_workbook = workbook_new_opt(file.constData(), &options);
        if (!m_workbook)
            throw AppError(QStringLiteral("Cannot create the workbook"));
        m_sheet = workbook_add_worksheet(m_workbook, nullptr);
        if (!m_sheet)
            throw AppError(QStringLiteral("Cannot create the sheet"));
    }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;
    ~Workbook()
    {
        // A workbook that failed half-way is freed without writing its file.
        if (m_workbook)
            lxw_workbook_free(m_workbook);
    }

    lxw_worksheet *sheet() const { return m_sheet; }

    void close()
    {
        // workbook_close frees the workbook even when it reports an error. Clearing the member
        // first keeps the destructor from freeing it a second time.
        lxw_workbook *workbook = std::exchange(m_workbook, nullptr);
        check(workbook_close(workbook));
    }

private:
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
};

// Writes the cells of one sheet and counts what could not go in whole. The scratch string is
// reused from cell to cell, which saves an allocation for most texts.
class SheetWriter {
public:
    explicit SheetWriter(lxw_worksheet *sheet) : m_sheet(sheet) {}

    // A UTF-8 text. Most texts go as they are: no byte 0, nothing that reads
    // as an escape, and no more bytes than a cell takes characters (UTF-8
    // never has fewer bytes than UTF-16 units). The rest go through
    // excelCellText.
    void text(lxw_row_t row, lxw_col_t column, const QByteArray &text)
    {
        const bool plain = text.size() <= kExcelCellLimit && !text.contains('\0') && !text.contains("_x");
        if (plain) {
            // A text may view stored bytes without an end mark: the library
            // takes a C string.
            m_scratch.assign(text.constData(), static_cast<size_t>(text.size()));
        } else {
            bool shortened = false;
            m_scratch = excelCellText(QString::fromUtf8(text), &shortened).toStdString();
            if (shortened)
                ++m_shortened;
        }
        check(worksheet_write_string(m_sheet, row, column, m_scratch.c_str(), nullptr));
    }

    void link(lxw_row_t row, lxw_col_t column, const ExportCell &cell)
    {
        const QString label = QString::fromUtf8(cell.linkLabel);
        const QString formula = hyperlinkFormula(QString::fromUtf8(cell.text), label);
        // An empty formula can only mean that the address is too long, since any other result
        // starts with "=HYPERLINK(". The cell then stays blank and the export goes on.
        if (formula.isEmpty()) {
            ++m_linksTooLong;
            return;
        }
        const QByteArray formulaBytes = formula.toUtf8();
        const QByteArray labelBytes = label.toUtf8();
        // The label is stored as the formula's computed result, so a program that does not
        // recalculate still shows it.
        check(worksheet_write_formula_str(m_sheet, row, column, formulaBytes.constData(), nullptr,
                                          labelBytes.constData()));
    }

    qsizetype shortened() const { return m_shortened; }
    qsizetype linksTooLong() const { return m_linksTooLong; }

private:
    lxw_worksheet *m_sheet;
    std::string m_scratch;
    qsizetype m_shortened = 0;
    qsizetype m_linksTooLong = 0;
};

ExcelWriteResult writeWorkbook(const ExportTable &table, const QString &file, bool constantMemory)
{
    Workbook workbook(file, constantMemory);
    lxw_worksheet *sheet = workbook.sheet();
    for (int c = 0; c < table.columnCount(); ++c) {
        const double width = c == 0 ? kFirstWidth : c == 1 ? kSecondWidth : kOtherWidth;
        const auto column = static_cast<lxw_col_t>(c);
        check(worksheet_set_column(sheet, column, column, width, nullptr));
    }

    SheetWriter writer(sheet);
    for (int c = 0; c < table.columnCount(); ++c)
        writer.text(0, static_cast<lxw_col_t>(c), table.headings.at(c).toUtf8());
    lxw_row_t rowIndex = 1;
    for (const std::vector<ExportCell> &row : table.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            // Empty cells are not written, but the column index still advances, so later cells
            // stay under their headings.
            const ExportCell &cell = row[c];
            const auto column = static_cast<lxw_col_t>(c);
            if (cell.isLink())
                writer.link(rowIndex, column, cell);
            else if (!cell.text.isEmpty())
                writer.text(rowIndex, column, cell.text);
        }
        ++rowIndex;
    }
    // Closing writes the file and frees the sheet, so from here on only the writer's counters may
    // be used. A failure throws before any result is reported.
    workbook.close();
    if (writer.linksTooLong() > 0)
        platform::debugLog(
            QStringLiteral("Export: %1 links left out, longer than a workbook link takes").arg(writer.linksTooLong()));
    return {writer.shortened()};
}

} // namespace

QString hyperlinkFormula(const QString &address, const QString &label)
{
    if (address.size() > kExcelLinkLimit)
        return QString();
    QString quotedAddress = address;
    // Inside a formula's string a quote is written twice, so a"b becomes a""b; a single one would
    // end the string early. The length check above counts the address before this doubling.
    quotedAddress.replace(u'"', QStringLiteral("\"\""));
    QString quotedLabel = label;
    quotedLabel.replace(u'"', QStringLiteral("\"\""));
    return QStringLiteral("=HYPERLINK(\"") + quotedAddress + QStringLiteral("\", \"") + quotedLabel +
           QStringLiteral("\")");
}

namespace {

bool buildsInMemory(const ExportTable &table, const ExcelWriteOptions &options)
{
    qint64 bytes = 0;
    qint64 cells = 0;
    for (const std::vector<ExportCell> &row : table.rows) {
        for (const ExportCell &cell : row) {
            if (!cell.isLink() && !cell.text.isEmpty()) {
                bytes += cell.text.size();
                ++cells;
            }
        }
    }
    // Comparing with a product tests the average text size without a division: 10 cells at 100
    // bytes each need 1000 bytes in total. Without the test for cells > 0, a table with no texts
    // would pass as 0 >= 0.
    return bytes <= options.inMemoryBudget && cells > 0 && bytes >= cells * options.inMemoryCellBytes;
}

} // namespace

ExcelWriteResult writeExcelFile(const ExportTable &table, const QString &path, const ExcelWriteOptions &options)
{
    ensureParentFolder(path);
    const QFileInfo target(path);
    // The temporary file sits in the target's folder so that the final rename stays on one file
    // system. QTemporaryFile replaces the X's, which gives "report.xlsx" a neighbour like
    // ".report.xlsx.aBcDeF".
    QTemporaryFile part(target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!part.open())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, part.errorString()));
    // Opening was needed to create the file and fix its name; it is closed again so that the
    // library can open it by that name. Until auto-remove is turned off, an exception deletes the
    // partial file.
    part.close();

    const ExcelWriteResult result = writeWorkbook(table, part.fileName(), !buildsInMemory(table, options));

    std::error_code error;
    // This rename replaces an existing target, which QFile::rename refuses to do. The old file
    // stays in place until the new one is complete.
    std::filesystem::rename(fsPath(part.fileName()), fsPath(path), error);
    if (error)
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, QString::fromStdString(error.message())));
    part.setAutoRemove(false);
    return result;
}

} // namespace folvia::exporting
