// SPDX-License-Identifier: MIT
#include "journey_driver.h"

#include "../../export/export_test_support.h"

#include <ui/table/items_table.h>
#include <ui/table/items_table_model.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace folvia;
using test::journey::JourneyDriver;
using test::journey::JourneyFailure;
using test::journey::JourneyOptions;
using test::journey::JourneyRecord;

namespace {

// Runs the steps; a step that does not reach its state fails the test with
// what it was waiting for.
void walk(const std::function<void()> &steps)
{
    try {
        steps();
    } catch (const JourneyFailure &failure) {
        ADD_FAILURE() << failure.what();
    }
}

void savePictures(JourneyDriver &driver, const QString &prefix)
{
    driver.onPicture = [&driver, prefix](const QString &step) {
        test::expectScreenReads(driver.env.window.get(), prefix + step);
    };
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every cell of the page as the user sees it, for the columns the record names.
void expectCellsShown(JourneyDriver &driver, const JourneyRecord &record)
{
    ui::ItemsTable *page = driver.page();
    ASSERT_NE(page, nullptr);
    for (auto it = record.cells.cbegin(); it != record.cells.cend(); ++it) {
        const QStringList parts = it.key().split(u'/');
        const int row = page->model().rowOfItem(parts[0]);
        const int column = page->model().columnOfKey(parts[1]);
        EXPECT_EQ(page->model().cellText(row, column), it.value()) << it.key().toStdString();
    }
}

// What the user made, checked against what they did: the column with an
// answer for every paper, the palette's answer on the first, the edited
// text on the second.
void expectTheWork(const JourneyDriver &driver, const JourneyRecord &record)
{
    EXPECT_EQ(record.columns, QStringList{JourneyDriver::kColumnName});
    const QString column = QStringLiteral("/findings");
    const QStringList papers = driver.sharedPapers();
    ASSERT_EQ(record.cells.size(), papers.size());
    EXPECT_EQ(record.cells.value(papers[0] + column), JourneyDriver::kPaletteAnswer);
    EXPECT_EQ(record.cells.value(papers[1] + column), JourneyDriver::kColumnAnswer + JourneyDriver::kEditedTail);
    for (int i = 2; i < papers.size(); ++i)
        EXPECT_EQ(record.cells.value(papers[i] + column), JourneyDriver::kColumnAnswer) << i;
    EXPECT_EQ(record.prompts, QStringList{JourneyDriver::kPromptTitle});
    EXPECT_EQ(record.batchSize, 2);
    EXPECT_EQ(record.defaultModel, JourneyDriver::kChatModel);
}

void expectExports(const JourneyDriver &driver, const QString &markdown, const QString &excel)
{
    const QStringList papers = driver.sharedPapers();
    const QString text = readText(markdown);
    ASSERT_FALSE(text.isEmpty()) << markdown.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("| Title | Author |"))) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("| Findings |")));
    EXPECT_TRUE(text.contains(JourneyDriver::kPaletteAnswer));
    EXPECT_TRUE(text.contains(JourneyDriver::kEditedTail.trimmed()));
    EXPECT_EQ(text.count(JourneyDriver::kColumnAnswer), papers.size() - 1);

    ASSERT_TRUE(QFileInfo::exists(excel)) << excel.toStdString();
    const test::exporting::Workbook book = test::exporting::readWorkbook(excel);
    EXPECT_EQ(book.rowCount, papers.size() + 1);
    int findings = -1;
    for (int c = 0; c < 10; ++c)
        if (book.text(0, c) == JourneyDriver::kColumnName)
            findings = c;
    ASSERT_GE(findings, 0);
    QStringList answers;
    for (int r = 1; r <= papers.size(); ++r)
        answers.append(book.text(r, findings));
    EXPECT_TRUE(answers.contains(JourneyDriver::kPaletteAnswer));
    EXPECT_TRUE(answers.contains(JourneyDriver::kColumnAnswer + JourneyDriver::kEditedTail));
    EXPECT_EQ(answers.count(JourneyDriver::kColumnAnswer), papers.size() - 2);
}

// A journey's driver with its pictures and the two files its exports write.
struct JourneyRun {
    JourneyRun(const JourneyOptions &options, const QString &picturePrefix) : driver(options)
    {
        savePictures(driver, picturePrefix);
        QDir().mkpath(driver.env.root.file(QStringLiteral("Exports")));
    }
    // The first session; what the user made is in `before` once it has
    // run to its end.
    void firstSession()
    {
        walk([&] {
            driver.seedLibrary();
            driver.firstSession(excel, markdown);
            before = driver.record();
        });
    }

    JourneyDriver driver;
    const QString markdown = driver.env.root.file(QStringLiteral("Exports/shared.md"));
    const QString excel = driver.env.root.file(QStringLiteral("Exports/shared.xlsx"));
    JourneyRecord before;
};

// A new user, on an empty home, from the first-run wizard to a group's
// collection with an AI column filled from the full texts (cancelled
// half-way and run again), a prompt on a cell, an edit, the item view, the
// exports, the settings and a reindex; after the restart everything they
// made is where they left it.
TEST(Journey, ANewUserWorksOnAGroupCollectionAndFindsEverythingAfterARestart)
{
    JourneyRun journey({}, QStringLiteral("journey_"));
    journey.firstSession();
    if (HasFailure())
        return;
    JourneyDriver &driver = journey.driver;
    const JourneyRecord &before = journey.before;
    EXPECT_TRUE(driver.messages().filter(QStringLiteral("rror")).isEmpty())
        << driver.messages().join(u'\n').toStdString();
    expectTheWork(driver, before);
    EXPECT_EQ(before.theme, ui::ThemeMode::dark);
    expectExports(driver, journey.markdown, journey.excel);
    EXPECT_EQ(driver.quits(), 1);

    walk([&] { driver.secondSession(); });
    if (HasFailure())
        return;
    driver.onPicture(QStringLiteral("99_after_restart"));
    const JourneyRecord after = driver.record();
    EXPECT_EQ(after, before);
    expectCellsShown(driver, after);
    driver.waitForQuiet();
}

// The same journey with faults on the way: a busy Zotero server, a refused
// embedding key, an answer cut off, a read-only export folder. Each gives
// its message, the user goes on, and nothing they made is lost.
TEST(Journey, FaultsOnTheWayGiveTheirMessagesAndLoseNothing)
{
    JourneyOptions options;
    options.faults.zoteroBusy = true;
    options.faults.chatCutOff = true;
    options.faults.embeddingKeyRefused = true;
    options.faults.exportReadOnly = true;
    JourneyRun journey(options, QStringLiteral("journey_faults_"));
    journey.firstSession();
    if (HasFailure())
        return;
    JourneyDriver &driver = journey.driver;
    const JourneyRecord &before = journey.before;
    // The refused key, the cut-off answer and the export into the read-only
    // folder, each once; nothing else went wrong.
    const QStringList shown = driver.messages();
    SCOPED_TRACE(shown.join(u'\n').toStdString());
    EXPECT_EQ(shown.count("Invalid API key. Please ensure your key is enabled for \"embeddings\" and try again."), 1);
    EXPECT_EQ(shown.filter(QRegularExpression(QStringLiteral("^Claude API Error: "))).size(), 1);
    const QStringList exportErrors = shown.filter(QStringLiteral("Failed to export to Excel: "));
    if (driver.readOnlySkipped()) {
        std::cout
            << "[ SKIPPED  ] the read-only export folder: no folder could be made unwritable on this file system\n";
        EXPECT_EQ(exportErrors.size(), 0);
    } else {
        ASSERT_EQ(exportErrors.size(), 1);
        EXPECT_TRUE(exportErrors.front().contains(QStringLiteral("Export Error")));
    }
    EXPECT_EQ(shown.filter(QStringLiteral("rror")).size(), 1 + exportErrors.size());
    // Both busy answers were waited out and the requests sent again.
    for (const char *kind : {"/items", "/collections"}) {
        const QString prefix = QStringLiteral("/groups/") + JourneyDriver::kGroupId + QLatin1String(kind);
        int sent = 0;
        for (const test::RecordedRequest &request : driver.env.zotero.http().requests())
            sent += request.path.startsWith(prefix) ? 1 : 0;
        EXPECT_GE(sent, 2) << kind;
    }
    expectTheWork(driver, before);
    expectExports(driver, journey.markdown, journey.excel);

    walk([&] { driver.secondSession(); });
    if (HasFailure())
        return;
    const JourneyRecord after = driver.record();
    EXPECT_EQ(after, before);
    expectCellsShown(driver, after);
    driver.waitForQuiet();
}

// The first hour by another way into Zotero: the wizard, the settings, the
// group's collection and an AI column filled for every paper.
void firstHour(const JourneyOptions &options, const QString &picturePrefix)
{
    JourneyRun journey(options, picturePrefix);
    JourneyDriver &driver = journey.driver;
    walk([&] {
        driver.seedLibrary();
        driver.startFirstTime(ui::ThemeMode::light);
        driver.walkWizard();
        // Two items per request, so the run has a second batch to cancel.
        driver.chooseGeneralSettings();
        driver.selectSharedCollection();
        driver.makeAndRunColumn();
    });
    if (::testing::Test::HasFailure())
        return;
    EXPECT_TRUE(driver.messages().filter(QStringLiteral("rror")).isEmpty())
        << driver.messages().join(u'\n').toStdString();
    const JourneyRecord record = driver.record();
    EXPECT_EQ(record.columns, QStringList{JourneyDriver::kColumnName});
    for (const QString &paper : driver.sharedPapers())
        EXPECT_EQ(record.cells.value(paper + QStringLiteral("/findings")), JourneyDriver::kColumnAnswer)
            << paper.toStdString();
    expectCellsShown(driver, record);
    EXPECT_EQ(driver.env.preference(QStringLiteral("userId")), QString::fromLatin1(test::FakeZoteroServer::kUserId));
    driver.waitForQuiet();
}

// A build from source: the deployment file has no [oauth] section, so the
// Zotero step offers only the pasted key, and that is enough.
TEST(Journey, WithoutAnOAuthApplicationAPastedKeyLeadsToAFilledColumn)
{
    JourneyOptions options;
    options.zoteroWay = test::journey::ZoteroWay::PastedKey;
    firstHour(options, QStringLiteral("journey_key_"));
}

// No browser opens for the sign-in: the code dialog says so and shows the
// address, which the user opens elsewhere to read the code.
TEST(Journey, WithoutABrowserTheCodeComesFromTheAddressTheDialogShows)
{
    JourneyOptions options;
    options.zoteroWay = test::journey::ZoteroWay::OAuthWithoutBrowser;
    firstHour(options, QStringLiteral("journey_nobrowser_"));
}

// Quitting at the models step does not skip it: the next start shows it
// again, and after "Get Started" the start goes to the main window.
TEST(Journey, QuittingAtTheModelsStepStartsThereAgain)
{
    JourneyOptions options;
    options.zoteroWay = test::journey::ZoteroWay::PastedKey;
    JourneyRun journey(options, QStringLiteral("journey_resume_"));
    JourneyDriver &driver = journey.driver;
    walk([&] {
        driver.seedLibrary();
        driver.startFirstTime(ui::ThemeMode::light);
        driver.walkWizardToTheModelsStep();
        driver.quitAndStartAgainAt(QStringLiteral("/setup/models"));
        driver.finishWizard();
        driver.quitAndStartAgain();
    });
}

} // namespace
