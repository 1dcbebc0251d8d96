// SPDX-License-Identifier: MIT
#include "table_fixture.h"

#include "../../export/export_test_support.h"
#include "../controls/ui_test_support.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/switch_button.h>
#include <ui/controls/themed_button.h>
#include <ui/table/export_options_dialog.h>
#include <ui/table/items_proxy_model.h>
#include <ui/table/items_table_model.h>
#include <ui/table/table_search_bar.h>
#include <ui/table/table_settings_dialog.h>
#include <ui/table/table_toolbar.h>
#include <ui/table/toolbar_button.h>

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace folvia::ui {
namespace {

using test::run;
using test::waitUntil;
using test::exporting::FakeChooser;
using test::ui::itemKey;
using test::ui::kReadingList;

// Works the items page as a user does and checks what reaches the files and the stores: sorting,
// searching, exporting from the toolbar, cancelling, and reordering columns in Table Settings.
// ExportRig seeds a collection and shows the page, and exportThroughToolbar goes through the
// options dialog and waits until no task of the page is running. openDialog finds the dialog now
// open, or gives null. The tests wait for ready() before they touch the page, because showing it
// doesn't wait for its data.
ConfirmDialog *openDialog(QWidget *page)
{
    for (ConfirmDialog *dialog : page->window()->findChildren<ConfirmDialog *>()) {
        // A dialog that has been answered can still be visible, so being visible isn't enough to
        // count as open.
        if (dialog->isVisible() && !dialog->isFinished())
            return dialog;
    }
    return nullptr;
}

// A collection of five items with two AI columns (answers for most items,
// one of them with the texts that trip writers up) and a plain column.
struct ExportRig {
    explicit ExportRig(QString path) : chooser(std::move(path))
    {
        env.seed(kReadingList, 5);
        env.lib.storeCredentials();
        run(env.lib.state.loadCredentials());
        env.lib.fill(test::ui::nestedCollections());
        env.select(kReadingList);
        ai::ColumnSet *set = env.columns(kReadingList);
        ai::CustomColumn findings = test::ui::textColumn(QStringLiteral("Key findings"));
        findings.aiConfig = ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false,
                                                {true, true, true, false});
        ai::CustomColumn method = test::ui::textColumn(QStringLiteral("Method"));
        method.aiConfig = ai::enabledAiConfig(QStringLiteral("Name the method"), QStringLiteral("gpt-4o"), false,
                                              {false, false, true, false});
        // The set hands back its own column, and cell values are stored through that pointer; the
        // local copies are just drafts.
        const ai::ColumnPtr a = set->addColumn(findings);
        const ai::ColumnPtr b = set->addColumn(method);
        set->addColumn(test::ui::textColumn(QStringLiteral("Notes to self")));
        for (int i = 0; i < 5; ++i)
            set->setCellValue(a, itemKey(i), QStringLiteral("Finding **%1**").arg(i));
        // Three texts a writer can trip over: a leading equals sign that a sheet could run as a
        // formula, a pipe and a line feed that could split a Markdown row, and right-to-left text
        // with an emoji. Items 3 and 4 get no method, which leaves blank cells to export.
        set->setCellValue(b, itemKey(0), QStringLiteral("=cmd|' /C calc'!A0"));
        set->setCellValue(b, itemKey(1), QStringLiteral("Survey | two\nlines"));
        set->setCellValue(b, itemKey(2), QStringLiteral("\u0645\u0631\u062D\u0628\u0627 😀"));
        // The columns and answers are stored before the page is built, so the page starts from a
        // full collection.
        run(set->save());

        folvia::ui::ItemsTableServices services = env.services();
        // The page works with pointers to members of this rig, so the rig must stay where it was
        // built for as long as the page lives.
        services.saveChooser = &chooser;
        services.clock = &env.clock;
        page = std::make_unique<ItemsTable>(services, &env.cells, nullptr);
        page->resize(1280, 800);
        page->show();
    }

    bool ready() const { return page->shownView() == "table" && page->state().columnsEditable(); }

    // EXPORT, the options as a user clicks them, then "Export"; waits until
    // the page is idle again.
    void exportThroughToolbar(exporting::ExportFormat format, bool webLinks, bool appLinks)
    {
        ToolbarButton *button = page->toolbar()->button(QStringLiteral("toolbarExport"));
        // A failed ASSERT leaves this method but not the test that called it, and it compiles only
        // because the method returns void.
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return openDialog(page.get()) != nullptr; }));
        ConfirmDialog *dialog = openDialog(page.get());
        auto *form = dialog->findChild<ExportOptionsForm *>();
        ASSERT_NE(form, nullptr);
        QRadioButton *radio =
            format == exporting::ExportFormat::markdown ? form->markdownButton() : form->excelButton();
        // Aims near the left edge, at the mark. The middle of a wide radio button can lie beyond
        // its label, where a click does nothing.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        if (webLinks)
            QTest::mouseClick(form->webLinksSwitch(), Qt::LeftButton);
        if (appLinks)
            QTest::mouseClick(form->appLinksSwitch(), Qt::LeftButton);
        // Clicks toggle, so the switches must have started off. A dialog that kept the choices of
        // an earlier export would be caught here.
        ASSERT_EQ(form->options(), (exporting::ExportOptions{webLinks, appLinks, format}));
        // Taken before the confirm, so that a second export waits for its own prompt: with one
        // prompt on record, the wait below needs two.
        const std::size_t asked = chooser.asked.size();
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The prompt alone would be too early, because the file is written after it. The export
        // has ended once no task of the page is running.
        ASSERT_TRUE(waitUntil(
            [&] { return chooser.asked.size() == asked + 1 && platform::spawnedTasksRunning(page.get()) == 0; }));
        ASSERT_EQ(openDialog(page.get()), nullptr) << "an export error was shown";
    }

    test::ui::TableEnv env;
    FakeChooser chooser;
    // Declared last and so destroyed first, while the environment and the chooser it points to
    // still exist.
    std::unique_ptr<ItemsTable> page;
};

QString readText(const QString &path)
{
    QFile file(path);
    // A function that returns a value can't use ASSERT. If the file doesn't open, the test is
    // marked as failed but goes on with an empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The user sorts and searches, then exports: both files hold every row in
// the table's order, the AI answers in their columns and the links, and the
// texts come out as text.
TEST(ItemsPageExport, ToolbarExportsTheCollectionToMarkdownAndExcel)
{
    test::TempFolder folder;
    // The path has no ending, so one rig serves both formats: the files are read back below as
    // out/list.md and out/list.xlsx.
    ExportRig rig(folder.file("out/list"));
    ItemsTable &page = *rig.page;
    ASSERT_TRUE(waitUntil([&] { return rig.ready(); }));
    // Descending by title puts Paper 004 first and Paper 000 last, the reverse of the order in
    // which the items were seeded.
    run(page.handleColumnMenuAction(QStringLiteral("sort_desc"), QStringLiteral("title")));
    TableSearchBar *search = page.toolbar()->searchBar();
    search->expand();
    // Narrows the table on screen to one row. The export has to keep the sort but ignore the
    // search, so five rows are still expected.
    QTest::keyClicks(search->field(), QStringLiteral("Paper 003"));
    ASSERT_TRUE(waitUntil([&] { return page.proxy().rowCount() == 1; }));

    rig.exportThroughToolbar(exporting::ExportFormat::markdown, true, true);
    ASSERT_EQ(rig.chooser.asked.size(), 1u);
    EXPECT_EQ(rig.chooser.asked[0].title, "Save Markdown file");
    // Compares the 13 characters of "Reading list_" and leaves the rest of the proposed name open.
    EXPECT_EQ(rig.chooser.asked[0].proposedName.left(13), "Reading list_");
    const QStringList lines = readText(folder.file("out/list.md")).split(u'\n');
    ASSERT_EQ(lines.size(), 8) << lines.join(u'\n').toStdString(); // header, separator, 5 rows, final line feed
    EXPECT_EQ(lines[0], "| Title | Author | Zotero Web | App Link | Key findings | Method | Notes to self |");
    EXPECT_EQ(lines[7], "");
    // Seven cells in each row, also in the one whose answer holds a pipe: an unescaped pipe would
    // make it eight.
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(test::exporting::markdownCells(lines[i]).size(), 7) << lines[i].toStdString();
    const QStringList first = test::exporting::markdownCells(lines[2]);
    EXPECT_EQ(first[0], "Paper 004");
    EXPECT_EQ(first[1], "Author 4 2004");
    EXPECT_EQ(first[2],
              "[Web](https://www.zotero.org/users/" + rig.env.lib.state.userId() + "/items/" + itemKey(4) + ")");
    EXPECT_EQ(first[3], "[App](zotero://select/library/items/" + itemKey(4) + ")");
    // The stored answer is "Finding **4**"; each asterisk gets a backslash, or the number would be
    // rendered in bold.
    EXPECT_EQ(first[4], "Finding \\*\\*4\\*\\*");
    // Item 4 was given no method, and its cell must be there but empty.
    EXPECT_EQ(first[5], "");
    const QStringList last = test::exporting::markdownCells(lines[6]);
    EXPECT_EQ(last[0], "Paper 000");
    EXPECT_EQ(test::exporting::unescapeMarkdown(last[5]), "=cmd|' /C calc'!A0");
    EXPECT_EQ(test::exporting::unescapeMarkdown(test::exporting::markdownCells(lines[5])[5]), "Survey | two lines");

    // Web links are off this time, so there are six columns and Method moves from index 5 to 4.
    rig.exportThroughToolbar(exporting::ExportFormat::excel, false, true);
    ASSERT_EQ(rig.chooser.asked.size(), 2u);
    EXPECT_EQ(rig.chooser.asked[1].title, "Save Excel File");
    const test::exporting::Workbook book = test::exporting::readWorkbook(folder.file("out/list.xlsx"));
    EXPECT_EQ(book.sheetNames, QStringList{"Sheet1"});
    EXPECT_EQ(book.rowCount, 6);
    const QStringList headings = {"Title", "Author", "App Link", "Key findings", "Method", "Notes to self"};
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(book.text(0, c), headings[c]);
    EXPECT_EQ(book.text(1, 0), "Paper 004");
    EXPECT_EQ(book.text(5, 0), "Paper 000");
    // In the sheet, item i is on row 5 - i, so row 2 is item 3. The asterisks stay as they were
    // typed, since a cell needs no Markdown escapes.
    EXPECT_EQ(book.text(2, 3), "Finding **3**");
    const test::exporting::SheetCell *app = book.cell(1, 2);
    ASSERT_NE(app, nullptr);
    // The link is a real formula, and its label is stored with it as the cell's text.
    EXPECT_EQ(app->formula, "HYPERLINK(\"zotero://select/library/items/" + itemKey(4) + "\", \"App\")");
    EXPECT_EQ(app->text, "App");
    const test::exporting::SheetCell *injected = book.cell(5, 4);
    ASSERT_NE(injected, nullptr);
    // This answer begins with an equals sign too, but came from a column, so it must be kept as
    // text and not become a formula like the link above.
    EXPECT_TRUE(injected->formula.isEmpty());
    EXPECT_EQ(injected->text, "=cmd|' /C calc'!A0");
    // Unlike a Markdown row, a sheet cell can keep the line feed.
    EXPECT_EQ(book.text(4, 4), "Survey | two\nlines");
    EXPECT_EQ(book.text(3, 4), "\u0645\u0631\u062D\u0628\u0627 😀");
    EXPECT_GE(book.widths.at(0), 40.0);
    EXPECT_LT(book.widths.at(0), 41.0);
    EXPECT_GE(book.widths.at(5), 20.0);
}

TEST(ItemsPageExport, CancellingTheOptionsWritesNothing)
{
    test::TempFolder folder;
    ExportRig rig(folder.file("list.md"));
    ItemsTable &page = *rig.page;
    ASSERT_TRUE(waitUntil([&] { return rig.ready(); }));
    QTest::mouseClick(page.toolbar()->button(QStringLiteral("toolbarExport")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openDialog(&page) != nullptr; }));
    QTest::mouseClick(openDialog(&page)->cancelButton(), Qt::LeftButton);
    // Waits for the page's task to end; otherwise a prompt or a file could still turn up after the
    // two checks below.
    ASSERT_TRUE(waitUntil([&] { return platform::spawnedTasksRunning(&page) == 0; }));
    EXPECT_TRUE(rig.chooser.asked.empty());
    EXPECT_EQ(test::exporting::folderEntries(folder), QStringList{});
}

// TABLE opens Table Settings over the page; Save reorders the collection's
// column set (the "_" column stays in front, and is not stored), stores it,
// and the expanded rows take the new height.
TEST(ItemsPageTableSettings, SaveReordersTheColumnSetAndSetsTheRowHeight)
{
    test::TempFolder folder;
    ExportRig rig(folder.file("unused"));
    ItemsTable &page = *rig.page;
    ASSERT_TRUE(waitUntil([&] { return rig.ready(); }));
    ai::ColumnSet *set = page.state().columnSet();
    ai::CustomColumn hidden = test::ui::textColumn(QStringLiteral("Hidden"), 120.0);
    hidden.name = QStringLiteral("_hidden");
    set->addColumn(hidden);
    // The new column was added last, at index 3. The order becomes _hidden, Key findings, Method,
    // Notes to self.
    set->reorderColumns({set->at(3), set->at(0), set->at(1), set->at(2)});
    // The stored view settings load once at the start; the expanded mode
    // is set after they have.
    page.state().setViewMode(ViewMode::expanded);
    ASSERT_TRUE(waitUntil([&] {
        return run(rig.env.lib.preferences.getString(QStringLiteral("viewMode"))) == std::optional<QString>("expanded");
    }));
    // The load described above may have undone the first call, so the mode is set once more after
    // the wait.
    page.state().setViewMode(ViewMode::expanded);
    // Pins the height before the dialog opens, so that the 250 checked at the end is a real
    // change.
    ASSERT_EQ(page.mainView()->verticalHeader()->defaultSectionSize(), 300);

    ToolbarButton *table = page.toolbar()->button(QStringLiteral("toolbarTable"));
    ASSERT_TRUE(table->isEnabled());
    QTest::mouseClick(table, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openDialog(&page) != nullptr; }));
    ConfirmDialog *dialog = openDialog(&page);
    auto *form = dialog->findChild<TableSettingsForm *>();
    ASSERT_NE(form, nullptr);
    ColumnOrderList *list = form->orderList();
    ASSERT_EQ(list->entries().size(), 6u); // three fixed, three custom, no "_hidden"
    // The fixed columns take entries 0 to 2, so the custom ones start at 3 and "Notes to self" is
    // entry 5.
    EXPECT_EQ(list->entries()[3].displayName, "Key findings");
    // Drag "Notes to self" by its handle above "Key findings".
    const QPoint from = list->handleRect(5).center();
    // Four pixels below the top edge of row 3, close enough to that edge for the drop to land
    // above the row and not below it.
    const QPoint to(from.x(), list->rowRect(3).top() + 4);
    QTest::mousePress(list, Qt::LeftButton, {}, from);
    // A move has no button of its own but lists the left one as held, which is how a drag looks to
    // the list.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), list->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    QTest::mouseRelease(list, Qt::LeftButton, {}, to);
    EXPECT_EQ(list->entries()[3].displayName, "Notes to self");
    form->rowHeightField()->setText(QStringLiteral("250"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openDialog(&page) == nullptr; }));

    QStringList order;
    for (const ai::ColumnPtr &column : set->columns())
        order << column->name;
    // "_hidden" wasn't in the dialog's list, yet it must neither be lost nor move when the new
    // order is applied.
    EXPECT_EQ(order, (QStringList{"_hidden", "notes_to_self", "key_findings", "method"}));
    // "Notes to self" is at index 1 in the set and appears as section 4 of the table, so the model
    // must follow the new order as well.
    EXPECT_EQ(page.model().headerData(4, Qt::Horizontal).toString(), "Notes to self");
    EXPECT_TRUE(waitUntil([&] { return page.mainView()->verticalHeader()->defaultSectionSize() == 250; }))
        << page.mainView()->verticalHeader()->defaultSectionSize();
    // Storing may finish after the dialog has closed, so the text is polled. The check that
    // "notes_to_self" is present matters: indexOf gives -1 for a missing name, which would pass as
    // coming first.
    EXPECT_TRUE(waitUntil([&] {
        const QString stored = rig.env.storedColumns(kReadingList).value_or(QString());
        return !stored.contains("_hidden") && stored.contains("notes_to_self") &&
               stored.indexOf("notes_to_self") < stored.indexOf("key_findings");
    })) << rig.env.storedColumns(kReadingList).value_or(QString()).left(300).toStdString();
    EXPECT_EQ(run(rig.env.lib.preferences.getDouble(QStringLiteral("expandedRowHeight"))), 250.0);
    // "Key findings" is now at index 2, and its AI settings must have moved with it unchanged.
    EXPECT_EQ(set->at(2)->aiConfig, ai::enabledAiConfig(QStringLiteral("Summarise"), QStringLiteral("gpt-4o"), false,
                                                        {true, true, true, false}));
}

// Grabs of what the page exported, as a person opening the files sees them:
// the Markdown rendered, and the workbook's first rows laid out as a sheet.
// Pictures for a reviewer, not a check (the tests above read the files):
// scripts/write-screen-pictures.sh runs it.
TEST(ItemsPageExportPictures, DISABLED_ExportedFilesAsTheyRender)
{
    test::ScopedTheme theme(ThemeMode::light);
    test::TempFolder folder;
    ExportRig rig(folder.file("list"));
    ASSERT_TRUE(waitUntil([&] { return rig.ready(); }));
    rig.exportThroughToolbar(exporting::ExportFormat::markdown, true, true);
    rig.exportThroughToolbar(exporting::ExportFormat::excel, true, true);

    QTextBrowser markdown;
    markdown.setOpenLinks(false);
    markdown.setMarkdown(readText(folder.file("list.md")));
    markdown.resize(1400, 320);
    markdown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&markdown));
    test::saveScreenshot(&markdown, QStringLiteral("page_export_markdown"));

    const test::exporting::Workbook book = test::exporting::readWorkbook(folder.file("list.xlsx"));
    // Both kinds of link were exported, which makes seven columns: title, author, two links and
    // three custom ones.
    QTableWidget sheet(book.rowCount, 7);
    for (int r = 0; r < book.rowCount; ++r) {
        for (int c = 0; c < 7; ++c) {
            const test::exporting::SheetCell *cell = book.cell(r, c);
            auto *item = new QTableWidgetItem(cell ? cell->text : QString());
            // The formulas in this workbook are the links, so they are coloured the way a sheet
            // shows them.
            if (cell && !cell->formula.isEmpty())
                item->setForeground(QColor(0x1A, 0x0D, 0xAB));
            if (r == 0) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            // The table widget takes ownership of the item, so nothing here deletes it.
            sheet.setItem(r, c, item);
        }
        sheet.setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(r + 1)));
    }
    for (int c = 0; c < 7; ++c) {
        // Adding to the letter A gives A to G for the seven columns; it would run past Z after 26.
        sheet.setHorizontalHeaderItem(c, new QTableWidgetItem(QString(QChar(u'A' + c))));
        // Workbook width units are characters; about 7 pixels each.
        sheet.setColumnWidth(c, static_cast<int>(book.widths.count(c) ? book.widths.at(c) * 7 : 140));
    }
    sheet.resizeRowsToContents();
    sheet.resize(1400, 260);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    test::saveScreenshot(&sheet, QStringLiteral("page_export_workbook"));
}

} // namespace
} // namespace folvia::ui
