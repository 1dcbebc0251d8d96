// SPDX-License-Identifier: MIT
#include "table_dialogs_test_support.h"

#include "../controls/ui_test_support.h"

#include <export/save_file_chooser.h>
#include <export/table_exporter.h>

#include <QFile>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace folvia::test::table {
namespace {

using namespace folvia::ui;

// Exports three rows full of characters that mean something in Markdown, has Qt's Markdown reader
// render the file and reads the cells back, so escaping is judged by what a reader sees and not by
// the raw text. PathChooser supplies the target path without a dialog, firstTable finds the table
// in the rendered document and cellText reads one cell. A screenshot is saved last.
class PathChooser final : public exporting::SaveFileChooser {
public:
    explicit PathChooser(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString, QString) override
    {
        // A copy: g++ 12 moves from a member named in co_return.
        std::optional<QString> answer = m_path;
        co_return answer;
    }

private:
    QString m_path;
};

// Looks at the direct children of the root frame, so a nested table isn't found. Null means the
// text wasn't taken as a table, which a caller has to check before reading cells.
QTextTable *firstTable(QTextDocument &document)
{
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    }
    return nullptr;
}

// Selects from the first to the last cursor position of the cell and takes the selection, since a
// cell offers no text of its own. Qt returns a paragraph break in a selection as U+2029, not as a
// line feed.
QString cellText(QTextTable *table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// A collection with AI columns and awkward answers exported to Markdown and
// shown by a Markdown renderer: one table, every answer in its own cell.
TEST(ExportedMarkdown, RendersAsOneTableWithEveryTextInItsCell)
{
    ScopedTheme theme(ThemeMode::light);
    TempFolder folder;
    exporting::ExportRequest request;
    request.title = QStringLiteral("Reading list");
    request.userId = QStringLiteral("1234567");
    request.webLibraryAddress = QStringLiteral("https://www.zotero.org/");
    request.options = {.includeWebLinks = true, .includeAppLinks = true, .format = exporting::ExportFormat::markdown};
    // Each tuple is key, title, author, answer. Between them they hold a pipe, asterisks, an
    // underscore, a line feed, backticks, brackets, a leading equals sign, an empty author and
    // right-to-left text.
    const std::vector<std::tuple<QString, QString, QString, QString>> rows = {
        {"ABCD2345", "Deep work", "Newport", "Focus *matters* | a lot"},
        {"EFGH6789", "Attention_span", "Mark", "Two lines\nof `code` [x]"},
        {"JKLM1234", "=cmd|' /C calc'!A0", "", "\u0645\u0631\u062D\u0628\u0627 😀"},
    };
    ai::CustomColumn summary;
    summary.displayName = QStringLiteral("Summary | AI");
    summary.name = ai::deriveColumnName(summary.displayName);
    for (const auto &[key, title, author, answer] : rows) {
        storage::ItemRow row;
        row.itemKey = key;
        row.title = title;
        row.author = author;
        row.year = QStringLiteral("2020");
        request.items.push_back(row);
        summary.values.set(key, answer);
    }
    // Set after the loop, because the request takes the column as it stands at this point, with
    // its answers.
    request.columns = {summary};
    PathChooser chooser(folder.file("list.md"));
    ManualClock clock;
    run(exporting::exportTable(std::move(request), chooser, clock));

    QFile file(folder.file("list.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextBrowser view;
    view.setOpenLinks(false);
    view.setMarkdown(QString::fromUtf8(file.readAll()));
    view.resize(900, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTextTable *table = firstTable(*view.document());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 4);
    // Title, author with year, the two link columns and the AI column. An unescaped pipe in the
    // heading or in an answer would upset this layout.
    EXPECT_EQ(table->columns(), 5);
    EXPECT_EQ(cellText(table, 0, 4), "Summary | AI");
    EXPECT_EQ(cellText(table, 1, 4), "Focus *matters* | a lot");
    EXPECT_EQ(cellText(table, 2, 0), "Attention_span");
    // A Markdown table row has to fit on one line, so the answer's line feed comes back as a
    // space.
    EXPECT_EQ(cellText(table, 2, 4), "Two lines of `code` [x]");
    EXPECT_EQ(cellText(table, 3, 0), "=cmd|' /C calc'!A0");
    // Author and year share a column; with an empty author the year stands alone, with no space
    // before it.
    EXPECT_EQ(cellText(table, 3, 1), "2020");
    EXPECT_EQ(cellText(table, 1, 2), "Web");
    EXPECT_EQ(cellText(table, 1, 3), "App");
    saveScreenshot(&view, QStringLiteral("exported_markdown"));
}

} // namespace
} // namespace folvia::test::table
