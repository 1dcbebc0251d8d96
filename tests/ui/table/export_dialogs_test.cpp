// SPDX-License-Identifier: MIT
#include "table_dialogs_test_support.h"

#include <ui/table/export_options_dialog.h>
#include <ui/table/export_run_flow.h>

#include <export/save_file_chooser.h>
#include <platform/errors.h>
#include <storage/notification_manager.h>

#include <support/service_doubles.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace folvia::test::table {
namespace {

using namespace folvia::ui;
using exporting::ExportFormat;
using exporting::ExportOptions;

// A radio button takes clicks on its mark and label, at its left.
void clickRadio(QRadioButton *radio)
{
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

// Answers a save prompt with the path it was built with, without showing a dialog, and records the
// title asked for. An empty title list therefore proves that a run never got as far as the prompt.
class FixedChooser final : public exporting::SaveFileChooser {
public:
    explicit FixedChooser(std::optional<QString> path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString, QString) override
    {
        titles << title;
        // A copy: g++ 12 moves from a member named in co_return.
        std::optional<QString> answer = m_path;
        co_return answer;
    }
    QStringList titles;

private:
    std::optional<QString> m_path;
};

// Where askOptions leaves its outcome. The result is empty both before the dialog ends and after a
// cancel, so the flag is needed to tell these apart. The task writes here through a reference, so
// this must outlive it.
struct OptionsRun {
    std::optional<ExportOptions> result;
    bool done = false;
};

// A QCoro task starts running when called, so the dialog can come up while the test goes on. The
// flag is set after the result, which means a test that sees it may read the result.
QCoro::Task<> askOptions(QWidget *context, OptionsRun &run)
{
    run.result = co_await showExportOptionsDialog(context);
    run.done = true;
}

// The options form of the dialog `host` shows; null when none comes up.
ExportOptionsForm *shownOptionsForm(DialogWindow &host)
{
    return host.waitForDialog() ? host.dialog()->findChild<ExportOptionsForm *>() : nullptr;
}

TEST(ExportOptionsDialog, StartsFromExcelWithoutLinksAndGivesTheChosenOptions)
{
    DialogWindow host;
    OptionsRun run;
    auto task = askOptions(&host.window, run);
    auto *form = shownOptionsForm(host);
    ASSERT_NE(form, nullptr);
    // The form must begin at the struct's own defaults; the next checks tie these to what the
    // widgets show.
    EXPECT_EQ(form->options(), ExportOptions{});
    EXPECT_TRUE(form->excelButton()->isChecked());
    EXPECT_FALSE(form->webLinksSwitch()->isChecked());
    EXPECT_EQ(host.dialog()->confirmButton()->text(), "Export");

    clickRadio(form->markdownButton());
    QTest::mouseClick(form->webLinksSwitch(), Qt::LeftButton);
    EXPECT_EQ(form->options(), (ExportOptions{true, false, ExportFormat::markdown}));
    // Switches app links on and web links off again and goes back to Excel, so that the final
    // answer differs from the defaults and from the state just checked.
    QTest::mouseClick(form->appLinksSwitch(), Qt::LeftButton);
    QTest::mouseClick(form->webLinksSwitch(), Qt::LeftButton);
    clickRadio(form->excelButton());
    QTest::mouseClick(host.dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&run] { return run.done; }));
    EXPECT_EQ(run.result, (ExportOptions{false, true, ExportFormat::excel}));
}

// Moves the focus by Tab until it is on `target`; false when it never is.
bool tabTo(QWidget *target)
{
    // Twelve presses are the limit, so a target outside the Tab order gives false and no endless
    // loop. The focused widget is read again on each turn because a press moves it; some widget
    // must hold the focus on entry, as the key is sent to it.
    for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

// Space toggles a switch and arrows move the format, while Return on any of
// them exports with the options chosen, as the default button does.
TEST(ExportOptionsDialog, ReturnOnASwitchOrAFormatExports)
{
    for (const bool onSwitch : {true, false}) {
        SCOPED_TRACE(onSwitch ? "on a switch" : "on a format");
        // Return closes the dialog, so each pass needs a window and a dialog of its own.
        DialogWindow host;
        OptionsRun run;
        auto task = askOptions(&host.window, run);
        auto *form = shownOptionsForm(host);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(tabTo(form->webLinksSwitch()));
        QTest::keyClick(form->webLinksSwitch(), Qt::Key_Space);
        // Checked before Return is pressed, so that a Space that did nothing isn't mistaken for a
        // fault in the export.
        ASSERT_TRUE(form->webLinksSwitch()->isChecked());
        if (!onSwitch) {
            // Focus goes straight to the checked format. Down then moves focus and choice to
            // Markdown together, which makes the expected format differ from the default one.
            form->excelButton()->setFocus(Qt::BacktabFocusReason);
            QTest::keyClick(form->excelButton(), Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), form->markdownButton());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&run] { return run.done; }));
        EXPECT_EQ(run.result, (ExportOptions{true, false, onSwitch ? ExportFormat::excel : ExportFormat::markdown}));
    }
}

TEST(ExportOptionsDialog, CancelAndABarrierClickGiveNothing)
{
    // One window serves both runs, so the second also shows that a cancelled dialog leaves the
    // window able to open another.
    DialogWindow host;
    {
        OptionsRun run;
        auto task = askOptions(&host.window, run);
        ASSERT_TRUE(host.waitForDialog());
        QTest::mouseClick(host.dialog()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&run] { return run.done; }));
        EXPECT_FALSE(run.result.has_value());
    }
    {
        OptionsRun run;
        auto task = askOptions(&host.window, run);
        ASSERT_TRUE(host.waitForDialog());
        // Sent to the native window and not to a widget, so that Qt works out for itself what lies
        // under the point. (5, 5) is in the corner, which must stay clear of the dialog's card.
        QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(waitUntil([&run] { return run.done; }));
        EXPECT_FALSE(run.result.has_value());
    }
}

// Coroutines take what they use as parameters: a lambda's captures would die
// with the lambda before the coroutine ends.
QCoro::Task<> exportThenMark(QWidget *context, exporting::ExportRequest request, ExportRunServices services, bool &done)
{
    // The request and the services live in this coroutine's frame and can be moved on. The context
    // and the flag are only referred to, so both must outlive the run.
    co_await runTableExport(context, std::move(request), std::move(services));
    done = true;
}

// Same shape as exportThenMark, but it enters through runExportAction, which shows the options
// dialog before it exports.
QCoro::Task<> actionThenMark(QWidget *context, exporting::ExportRequest request, ExportRunServices services, bool &done)
{
    co_await runExportAction(context, std::move(request), std::move(services));
    done = true;
}

class ExportRunTest : public ::testing::Test {
protected:
    exporting::ExportRequest request(ExportFormat format)
    {
        exporting::ExportRequest r;
        r.title = QStringLiteral("Reading list");
        r.userId = QStringLiteral("1234567");
        r.webLibraryAddress = QStringLiteral("https://www.zotero.org/");
        r.options.format = format;
        storage::ItemRow row;
        // Column values are looked up by this key, so a test that wants an answer in this row has
        // to store it under ABCD2345.
        row.itemKey = QStringLiteral("ABCD2345");
        row.title = QStringLiteral("Deep work");
        r.items.push_back(row);
        return r;
    }

    // The chooser is a local of the test and is used by reference, so it must live until the run
    // is done. The user name reader captures the fixture, not the name, so it returns whatever
    // storedUserName holds when it is called, and it counts its calls.
    ExportRunServices services(FixedChooser &chooser)
    {
        return ExportRunServices{chooser, clock, notifications, [this]() -> QCoro::Task<std::optional<QString>> {
                                     ++userNameReads;
                                     co_return storedUserName;
                                 }};
    }

    DialogWindow host;
    TempFolder folder;
    ManualClock clock;
    RecordingErrorLog errorLog;
    // Built from errorLog, which has to be declared above it: members are built in order of
    // declaration and destroyed in reverse.
    storage::NotificationManager notifications{errorLog};
    std::optional<QString> storedUserName;
    int userNameReads = 0;
};

TEST_F(ExportRunTest, AFailedExportShowsTheExportErrorAlert)
{
    // A plain file stands where the export needs a folder. Because "blocker" is a file,
    // "blocker/out.md" can't have its folder made, and the failure doesn't depend on access
    // rights.
    QFile blocker(folder.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FixedChooser chooser(folder.file("blocker/out.md"));
    bool done = false;
    auto running = exportThenMark(&host.window, request(ExportFormat::markdown), services(chooser), done);
    ASSERT_TRUE(host.waitForDialog());
    ConfirmDialog *alert = host.dialog();
    EXPECT_EQ(alert->findChild<QLabel *>("confirmTitle")->text(), "Export Error");
    EXPECT_EQ(alert->findChild<QLabel *>("confirmMessage")->text(),
              "Failed to export to Markdown: Exception: Cannot create the folder " + folder.file("blocker"));
    EXPECT_EQ(alert->confirmButton()->text(), "OK");
    EXPECT_FALSE(alert->cancelButton()->isVisible());
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // The failed run must leave nothing behind, neither a partial file nor a folder, so the
    // blocker is still the only entry.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"blocker"});
}

TEST_F(ExportRunTest, ShortenedCellsGiveOneWarningAndWebLinksReadTheUserNameAgain)
{
    FixedChooser chooser(folder.file("book.xlsx"));
    exporting::ExportRequest r = request(ExportFormat::excel);
    r.options.includeWebLinks = true;
    // The request already carries a name; the count below shows that the reader is asked all the
    // same.
    r.userName = QStringLiteral("handed-in");
    storedUserName = QStringLiteral("stored");
    ai::CustomColumn answers;
    answers.name = answers.displayName = QStringLiteral("Long");
    // Excel holds at most 32767 characters in a cell, so 40000 force the writer to shorten the
    // text.
    answers.values.set(QStringLiteral("ABCD2345"), QString(40000, u'a'));
    // The same long column goes in twice. That gives two shortened cells, yet a single warning is
    // expected.
    r.columns = {answers, answers};
    bool done = false;
    auto running = exportThenMark(&host.window, std::move(r), services(chooser), done);
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // Runs what is still queued, so that a second warning or a late dialog would be there to be
    // counted.
    test::processEvents();
    EXPECT_EQ(userNameReads, 1);
    EXPECT_EQ(chooser.titles, QStringList{"Save Excel File"});
    const auto shown = notifications.notifications();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->message(), "Some cells were too long for Excel and were shortened.");
    EXPECT_EQ(shown[0]->type(), storage::NotificationType::warning);
    EXPECT_TRUE(QFile::exists(folder.file("book.xlsx")));
    EXPECT_FALSE(host.dialogOpen());
}

TEST_F(ExportRunTest, TheExportActionAsksForOptionsFirstAndStopsOnCancel)
{
    FixedChooser chooser(folder.file("list.md"));
    bool done = false;
    auto running = actionThenMark(&host.window, request(ExportFormat::excel), services(chooser), done);
    ASSERT_TRUE(host.waitForDialog());
    QTest::mouseClick(host.dialog()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    // After a cancel, neither the file prompt nor the read of the user name may take place.
    EXPECT_TRUE(chooser.titles.isEmpty());
    EXPECT_EQ(userNameReads, 0);

    // Both runs share the flag. Left at true, it would end the second wait before the export had
    // begun.
    done = false;
    auto again = actionThenMark(&host.window, request(ExportFormat::excel), services(chooser), done);
    auto *form = shownOptionsForm(host);
    ASSERT_NE(form, nullptr);
    // The request says Excel, so the Markdown title and file checked below prove that the choice
    // made in the form replaces the one handed in.
    clickRadio(form->markdownButton());
    QTest::mouseClick(host.dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    EXPECT_EQ(chooser.titles, QStringList{"Save Markdown file"});
    // The name is read once even though no links were chosen. The count was still 0 after the
    // cancelled run, so this read belongs to the second one.
    EXPECT_EQ(userNameReads, 1);
    EXPECT_TRUE(QFile::exists(folder.file("list.md")));
}

} // namespace
} // namespace folvia::test::table
