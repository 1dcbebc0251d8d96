// SPDX-License-Identifier: MIT
#pragma once

#include <support/test_support.h>

#include <export/export_request.h>
#include <export/save_file_chooser.h>
#include <export/table_exporter.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace folvia::test::exporting {

using folvia::exporting::ExportRequest;

// Answers the save dialog with a fixed path (or a cancel) and records what
// it was asked.
class FakeChooser final : public folvia::exporting::SaveFileChooser {
public:
    explicit FakeChooser(std::optional<QString> answer) : m_answer(std::move(answer)) {}

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString proposedName, QString extension) override
    {
        asked.push_back({title, proposedName, extension});
        // A copy: g++ 12 moves from a member named in co_return.
        std::optional<QString> answer = m_answer;
        co_return answer;
    }

    struct Question {
        QString title;
        QString proposedName;
        QString extension;
    };
    std::vector<Question> asked;

private:
    std::optional<QString> m_answer;
};

storage::ItemRow item(QString key, std::optional<QString> title, std::optional<QString> author,
                      std::optional<QString> year);

ai::CustomColumn column(QString displayName, std::vector<std::pair<QString, QString>> values);

// A personal-library request with the given rows and columns, links off.
ExportRequest request(std::vector<storage::ItemRow> items, std::vector<ai::CustomColumn> columns = {});

// Runs one export to its end with a clock that stands still.
folvia::exporting::ExportOutcome exportWith(ExportRequest r, FakeChooser &chooser);

// The names in the folder, hidden ones included, sorted.
QStringList folderEntries(const TempFolder &folder);

// Makes a plain file at the path, so that a folder path running through it
// cannot be created, by anyone (tests may run as root, for whom permission
// bits stop nothing).
void makeBlockingFile(const QString &path);

// One item per bad text (title, author and custom answer all that text) with
// a group-less personal library; the year is given to every item.
ExportRequest badInputRequest(const std::vector<QString> &texts, const QString &columnName);

// One Markdown table line split into its cells at the pipes that are not
// escaped, the outer "| " and " |" removed, the cells still escaped.
QStringList markdownCells(const QString &line);
// An escaped Markdown cell read back: every backslash escape removed.
QString unescapeMarkdown(const QString &cell);

// A cell of a written workbook as stored in the sheet's XML.
struct SheetCell {
    QString type;    // the c element's t attribute: "s", "inlineStr", "str"
    QString text;    // the string shown (the cached result for a formula)
    QString formula; // empty unless a formula cell
};

struct Workbook {
    QStringList sheetNames;
    // (row, column) from 0.
    std::map<std::pair<int, int>, SheetCell> cells;
    // column index from 0 → width in the file.
    std::map<int, double> widths;
    int rowCount = 0;

    const SheetCell *cell(int row, int column) const;
    // The cell's text, the empty text when the workbook has no cell there.
    QString text(int row, int column) const;
};

// Reads a .xlsx written by the Excel writer (opened with libzip). Fails the
// test when the file is not a workbook.
Workbook readWorkbook(const QString &path);

// The entry of a zip file as bytes; empty when it has none.
QByteArray zipEntry(const QString &path, const char *entry);

} // namespace folvia::test::exporting
