// SPDX-License-Identifier: MIT
#include "../onboarding/onboarding_test_env.h"
#include "settings_test_support.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/frame/page_stack.h>
#include <ui/onboarding/zotero_connect_step.h>
#include <ui/settings/database_settings_tab.h>
#include <ui/settings/settings_dialog.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/theme_state.h>

#include <storage/index_database.h>
#include <storage/workspace_paths.h>
#include <storage/workspace_setup.h>

#include <platform/sqlite/connection.h>
#include <platform/sqlite/sql_value.h>

#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// Drives the Database settings tab in the main window, with fake services behind it, and checks
// what deleting the index, changing the directory and clearing the credentials do to files,
// preferences and the running program. The fixture prepares a signed-in workspace in SetUp;
// openTab then opens the window, seeds known data and shows the settings. The tests click a button
// on the tab and answer the confirm dialogs through press. Quitting is replaced by a counter, so
// the end of the program can be checked without ending the test. Results that arrive later are
// awaited with waitUntil before they are compared.
void press(QWidget *button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// A workspace with a signed-in user, embeddings set up, an indexed item,
// custom columns, vectors and the sync state of the personal library and of
// two groups, with the main window open and the settings at the Database tab.
struct DatabaseTabFixture : ::testing::Test {
    test::OnboardingEnv env;
    // Raised by the quit callback from SetUp. It must stay 0 while the restart dialog waits for
    // its answer and become 1 afterwards.
    int quits = 0;
    // Points at the context that env.start() returns by reference; the fixture does not delete it.
    // It is null until SetUp has run.
    ui::AppContext *context = nullptr;

    void SetUp() override
    {
        const QString folder = env.workspace();
        QDir().mkpath(folder);
        {
            // The folder has to be recorded before env.start(). The inner scope also ends this
            // store before the services start.
            platform::SettingsKeyValueStore keyValues(env.keyValuesFile());
            keyValues.setString(QStringLiteral("database_directory"), folder);
        }
        context = &env.start();
        test::run(storage::updateDatabasePaths(context->preferences, folder));
        // The credentials are stored under two pairs of names because clearing treats them
        // differently: api and userId become empty strings, while the zotero_ keys are removed.
        const std::vector<std::pair<QString, QString>> strings{
            {"api", test::FakeZoteroServer::kApiKey},
            {"userId", test::FakeZoteroServer::kUserId},
            {"zotero_api_key", test::FakeZoteroServer::kApiKey},
            {"zotero_user_id", test::FakeZoteroServer::kUserId},
            {"embedding-provider", "OpenAI"},
            {"embedding-model", "text-embedding-3-small"},
            {"embedding-api-key", test::FakeEmbeddingServer::kDefaultKey},
        };
        for (const auto &[key, value] : strings)
            test::run(context->preferences.setString(key, value));
        env.facts = ui::StartFacts{true, true, true, true};
        env.factory.setQuitApplication([this] { ++quits; });
    }

    // What the services wrote at the start is written; the files hold
    // only what the test put there next.
    void seed()
    {
        test::waitForQuietServices(*env.services);
        storage::ItemRecord item;
        item.itemKey = QStringLiteral("AAAA1111");
        item.title = QStringLiteral("Kept for the test");
        test::run(context->index.upsertItem(item));
        test::run(context->index.storeCollectionColumns(
            QStringLiteral("C1"), [](std::string &out) { out = "[\"answers\"]"; },
            QStringLiteral("2024-05-01T10:00:00.000")));
        // One row in each of two tables makes the total of 2 that the tests compare with. The
        // one-byte vectors are enough, because the rows are only counted and never searched.
        test::run(context->vectors.withRetryLocked([](platform::sqlite::Connection &c) {
            c.execute("INSERT INTO vectors_abstract (key, vector, parent_key, group_id, content_type) "
                      "VALUES ('AAAA1111_abstract', x'00', 'AAAA1111', '', 'abstract')");
            c.execute("INSERT INTO vectors_notes (key, vector, parent_key, group_id, content_type) "
                      "VALUES ('N1', x'00', 'AAAA1111', '', 'note')");
        }));
        test::run(context->preferences.setString(QStringLiteral("libraryVersion"), QStringLiteral("120")));
        test::run(context->preferences.setBool(QStringLiteral("textFullySynced"), true));
        test::run(context->preferences.setBool(QStringLiteral("library_sync_completed"), true));
        test::run(context->preferences.setString(QStringLiteral("library_sync_state"), QStringLiteral("done")));
        test::run(context->preferences.setString(QStringLiteral("libraryVersion_111"), QStringLiteral("7")));
        // Going through the library makes the sync state list group 111, so a reindex removes its
        // flag. The flag for 222 is written straight to the preferences and is therefore unknown
        // to that state.
        test::run(context->library.markGroupFullySynced(QStringLiteral("111")));
        // A flag the state does not list stays.
        test::run(context->preferences.setBool(QStringLiteral("groupsFullySynced_222"), true));
    }

    // Order matters here: the home page must be reached before seeding, and both the data and the
    // theme must be in place before the settings open. The checks are EXPECT because the function
    // returns a value, so a tab that never appears comes back as null and callers must test for
    // it.
    ui::DatabaseSettingsTab *openTab(std::optional<ui::ThemeMode> theme = std::nullopt)
    {
        env.openWindow();
        EXPECT_TRUE(env.waitForRoute(QStringLiteral("/home")));
        seed();
        if (theme) {
            test::run(context->theme.setThemeMode(*theme));
            ui::applyApplicationTheme(*qApp);
        }
        env.factory.openSettings(*context, env.window.get(), ui::kDatabaseTab);
        ui::DatabaseSettingsTab *tab = nullptr;
        EXPECT_TRUE(
            test::waitUntil([&] { return (tab = test::shownChild<ui::DatabaseSettingsTab>(env.window.get())); }));
        return tab;
    }

    // Waits for a confirm dialog and returns null if none opens in time. It takes whichever dialog
    // is open, so it cannot tell a second dialog from a first one that is still closing; tests
    // that expect a follow-up dialog also wait for its text.
    ui::ConfirmDialog *dialog()
    {
        ui::ConfirmDialog *shown = nullptr;
        test::waitUntil([&] { return (shown = test::settings::openConfirmDialog(*env.window)); });
        return shown;
    }

    // Gathers the text of every non-empty label, so a test can look for a message without knowing
    // which label holds it.
    QStringList dialogTexts(ui::ConfirmDialog *shown)
    {
        QStringList texts;
        for (QLabel *label : shown->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }

    // Adds up the row counts of the four vector tables. After seed() that is 1 + 1 + 0 + 0 = 2,
    // and after a reindex it must be 0.
    qint64 vectorRows()
    {
        return test::run(context->vectors.withRetryLocked([](platform::sqlite::Connection &c) {
            qint64 rows = 0;
            for (const char *table : {"vectors_abstract", "vectors_notes", "vectors_highlights", "vectors_pdf_content"})
                rows += platform::sqlite::toInt64(c.query(std::string("SELECT count(*) FROM ") + table).front().at(0));
            return rows;
        }));
    }

    // Tells whether the key exists, not whether it holds something: a key stored as an empty
    // string still counts.
    bool has(const char *key) { return env.preference(QString::fromLatin1(key)).has_value(); }
    // The same question for boolean preferences; a stored false also counts as present.
    bool hasFlag(const char *key)
    {
        return test::run(context->preferences.getBool(QString::fromLatin1(key))).has_value();
    }
};

TEST_F(DatabaseTabFixture, DeleteAndReindexRemovesTheIndexAndVectorsAndKeepsTheColumns)
{
    ui::DatabaseSettingsTab *tab = openTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->folderLabel()->text(), QDir::toNativeSeparators(env.workspace()));
    const QString indexPath = context->index.indexDatabasePath();
    const QString columnsPath = context->index.columnsDatabasePath();
    ASSERT_TRUE(QFile::exists(indexPath));
    ASSERT_EQ(vectorRows(), 2);

    // Cancel changes nothing.
    tab->reindexButton()->click();
    ui::ConfirmDialog *asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(dialogTexts(asked).contains(
        QStringLiteral("This will delete all cached items and reindex the library. Are you sure?")));
    EXPECT_EQ(asked->confirmButton()->text(), QStringLiteral("Delete"));
    press(asked->cancelButton());
    test::processEvents();
    EXPECT_TRUE(QFile::exists(indexPath));
    EXPECT_EQ(vectorRows(), 2);
    EXPECT_TRUE(has("libraryVersion"));

    // The second round starts from untouched data, which the checks after Cancel have just shown.
    tab->reindexButton()->click();
    asked = dialog();
    ASSERT_NE(asked, nullptr);
    press(asked->confirmButton());
    ui::ConfirmDialog *restart = nullptr;
    // The first dialog may still be open when polling starts, so only a dialog with the restart
    // message ends the wait.
    ASSERT_TRUE(test::waitUntil([&] {
        restart = test::settings::openConfirmDialog(*env.window);
        return restart && dialogTexts(restart).contains(
                              QStringLiteral("To complete the reindexing process, please restart the app."));
    }));
    EXPECT_EQ(restart->confirmButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(quits, 0);

    // The index file itself is deleted, while the columns live in a separate file that must
    // survive.
    EXPECT_FALSE(QFile::exists(indexPath));
    EXPECT_TRUE(QFile::exists(columnsPath));
    EXPECT_EQ(vectorRows(), 0);
    // These keys must be gone altogether; an empty value left behind would fail the check.
    for (const char *gone : {"libraryVersion", "library_sync_state"})
        EXPECT_FALSE(has(gone)) << gone;
    for (const char *gone : {"textFullySynced", "library_sync_completed", "groupsFullySynced_111"})
        EXPECT_FALSE(hasFlag(gone)) << gone;
    EXPECT_TRUE(hasFlag("groupsFullySynced_222"));
    // Only the group's synced flag is dropped. Its version key and the sign-in are left alone.
    EXPECT_TRUE(has("libraryVersion_111"));
    EXPECT_TRUE(has("api"));
    // The running library must be emptied too, not just the files, although the restart is still
    // to come.
    EXPECT_TRUE(context->library.collections().empty());
    EXPECT_TRUE(context->library.groups().empty());
    std::string columns;
    // Reading the columns back shows that the file was kept with its content, not recreated empty.
    EXPECT_TRUE(test::run(context->index.readCollectionColumns(
        QStringLiteral("C1"), [&columns](std::string_view text) { columns = std::string(text); })));
    EXPECT_EQ(columns, "[\"answers\"]");

    // Cancel in the last dialog still ends the program.
    press(restart->cancelButton());
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
}

TEST_F(DatabaseTabFixture, ChangeDirectoryStoresTheFolderOnlyAfterTheWarningThenEndsTheProgram)
{
    ui::DatabaseSettingsTab *tab = openTab();
    ASSERT_NE(tab, nullptr);

    // No folder chosen: no dialog.
    env.chosenFolder.reset();
    tab->changeDirectoryButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return env.folderQuestions == 1; }));
    test::processEvents();
    // The question counter shows that the folder was asked for, so the missing dialog is a result
    // of the empty answer and not of a click that did nothing.
    EXPECT_EQ(test::settings::openConfirmDialog(*env.window), nullptr);

    // A name with a space and non-Latin letters also checks that the path survives being stored
    // and shown.
    const QString other = env.root.file(QStringLiteral("Другая папка"));
    QDir().mkpath(other);
    env.chosenFolder = other;
    tab->changeDirectoryButton()->click();
    ui::ConfirmDialog *warning = dialog();
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(dialogTexts(warning).contains(QStringLiteral("Are you sure you want to continue?")));
    EXPECT_EQ(warning->confirmButton()->text(), QStringLiteral("Change Directory"));
    press(warning->confirmButton());
    ui::ConfirmDialog *restart = nullptr;
    // The button text tells this dialog from the warning, whose button reads "Change Directory"
    // and which may still be closing.
    ASSERT_TRUE(test::waitUntil([&] {
        restart = test::settings::openConfirmDialog(*env.window);
        return restart && restart->confirmButton()->text() == QStringLiteral("Shutdown Now");
    }));
    EXPECT_EQ(env.services->paths().databaseDirectory(), QDir::toNativeSeparators(other));
    EXPECT_EQ(tab->folderLabel()->text(), QDir::toNativeSeparators(other));
    // Nothing moved: the databases stay where they were until the restart.
    // The new folder is held from now on, the old one until the program ends.
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folvia.lock"});
    for (const QString &folder : {other, env.workspace()}) {
        // A second QLockFile on the same path is refused even within one process, so a failed
        // attempt proves that the program holds the folder. The 0 means that the attempt does not
        // wait.
        QLockFile another(QDir(folder).filePath(QStringLiteral("folvia.lock")));
        EXPECT_FALSE(another.tryLock(0)) << folder.toStdString();
    }
    EXPECT_EQ(quits, 0);
    // Cancelling here does not take the change back: the folder is already stored, and the program
    // ends either way.
    press(restart->cancelButton());
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
}

TEST_F(DatabaseTabFixture, AFolderAnotherCopyHoldsIsRefused)
{
    ui::DatabaseSettingsTab *tab = openTab();
    ASSERT_NE(tab, nullptr);
    const QString held = env.root.file(QStringLiteral("Held elsewhere"));
    QDir().mkpath(held);
    // This lock plays the other copy of the program. It must stay alive until the end of the test,
    // since its destructor would release the folder.
    QLockFile another(QDir(held).filePath(QStringLiteral("folvia.lock")));
    ASSERT_TRUE(another.tryLock(0));
    env.chosenFolder = held;
    // Clears earlier messages, so that the comparison below sees only what this attempt shows.
    env.shownTexts.clear();
    tab->changeDirectoryButton()->click();
    ui::ConfirmDialog *warning = dialog();
    ASSERT_NE(warning, nullptr);
    press(warning->confirmButton());
    ASSERT_TRUE(test::waitUntil([&] { return !env.shownTexts.isEmpty(); }));
    EXPECT_EQ(env.shownTexts,
              QStringList{QStringLiteral("Error changing directory: The workspace is already open in another copy of "
                                         "Folvia: %1\nClose Folvia there, then try again.")
                              .arg(QDir::toNativeSeparators(held))});
    test::processEvents();
    // A refusal must stop before the restart dialog, with the old folder still stored and shown.
    EXPECT_EQ(test::settings::openConfirmDialog(*env.window), nullptr);
    EXPECT_EQ(env.services->paths().databaseDirectory(), env.workspace());
    EXPECT_EQ(tab->folderLabel()->text(), QDir::toNativeSeparators(env.workspace()));
    EXPECT_EQ(quits, 0);
}

TEST_F(DatabaseTabFixture, RefusingTheDirectoryWarningStoresNothing)
{
    ui::DatabaseSettingsTab *tab = openTab();
    ASSERT_NE(tab, nullptr);
    env.chosenFolder = env.root.file(QStringLiteral("Elsewhere"));
    QDir().mkpath(*env.chosenFolder);
    tab->changeDirectoryButton()->click();
    ui::ConfirmDialog *warning = dialog();
    ASSERT_NE(warning, nullptr);
    // The dialog may be deleted once it is cancelled. QPointer turns null in that case, so the
    // wait below accepts either a deleted or a finished dialog without touching freed memory.
    QPointer<ui::ConfirmDialog> asked(warning);
    press(warning->cancelButton());
    ASSERT_TRUE(test::waitUntil([&] { return !asked || asked->isFinished(); }));
    test::processEvents();
    EXPECT_EQ(env.services->paths().databaseDirectory(), env.workspace());
    EXPECT_EQ(tab->folderLabel()->text(), QDir::toNativeSeparators(env.workspace()));
    EXPECT_EQ(quits, 0);
}

TEST_F(DatabaseTabFixture, ClearCredentialsLeadsToTheSignInThenTheEmbeddingsStep)
{
    ui::DatabaseSettingsTab *tab = openTab();
    ASSERT_NE(tab, nullptr);
    tab->clearCredentialsButton()->click();
    ui::ConfirmDialog *asked = dialog();
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(dialogTexts(asked).contains(QStringLiteral("This will clear your Zotero credentials. Are you sure?")));
    press(asked->confirmButton());

    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/zotero")));
    // The sign-in page must be the only one on the stack, so no page of the signed-out user
    // remains beneath it.
    EXPECT_EQ(env.window->pages()->routes(), QStringList{"/setup/zotero"});
    ASSERT_TRUE(test::waitUntil([&] { return test::shownChild<ui::SettingsDialog>(env.window.get()) == nullptr; }));
    // Comparing with QString() needs a stored, empty value; a removed key gives no value and would
    // not match.
    ASSERT_TRUE(test::waitUntil([&] {
        return env.preference(QStringLiteral("api")) == QString() &&
               env.preference(QStringLiteral("userId")) == QString();
    }));
    EXPECT_EQ(env.preference(QStringLiteral("userId")), QString());
    EXPECT_FALSE(has("zotero_api_key"));
    EXPECT_FALSE(has("zotero_user_id"));
    EXPECT_EQ(quits, 0);
    // The vectors and the index stay: only the credentials went.
    EXPECT_EQ(vectorRows(), 2);

    // The rest signs in again through the window, which shows that the cleared state can be left
    // without a restart.
    auto *step = env.window->findChild<ui::ZoteroConnectStep *>();
    ASSERT_NE(step, nullptr);
    press(step->authenticateButton());
    ui::OAuthCodeDialog *code = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (code = test::shownChild<ui::OAuthCodeDialog>(env.window.get())); }));
    // Types the code that the test browser received. Without one the field stays empty, and the
    // wait for the next route decides the test.
    QTest::keyClicks(code->field(), env.browser.code.value_or(QString()));
    press(code->submitButton());
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/embeddings")));
    EXPECT_EQ(env.preference(QStringLiteral("userId")), QString::fromLatin1(test::FakeZoteroServer::kUserId));
}

TEST_F(DatabaseTabFixture, WithoutAStoredFolderTheBoxReadsDefaultLocation)
{
    env.services->keyValues().remove(QStringLiteral("database_directory"));
    // The tab is built directly, without a window or seeded data, and with default services,
    // because this test only reads its text and clicks nothing.
    ui::DatabaseSettingsTab tab(*context, ui::DatabaseTabServices{});
    EXPECT_EQ(tab.databaseDirectory(), std::nullopt);
    EXPECT_EQ(tab.folderLabel()->text(), QStringLiteral("Default Location"));
}

// Joins the fixture with a theme parameter, so the screen test runs once for light and once for
// dark with the same seeded data.
class DatabaseTabOnScreen : public DatabaseTabFixture, public ::testing::WithParamInterface<ui::ThemeMode> {};

TEST_P(DatabaseTabOnScreen, TheTabAndItsWarning)
{
    ui::DatabaseSettingsTab *tab = openTab(GetParam());
    ASSERT_NE(tab, nullptr);
    test::processEvents();
    const QString theme = QString::fromLatin1(test::themeName(GetParam()));
    // The theme is part of the name, which keeps the light and dark screens apart.
    test::expectScreenReads(env.window.get(), QStringLiteral("settings_database_%1").arg(theme));
    const QString other = env.root.file(QStringLiteral("New Folder"));
    QDir().mkpath(other);
    env.chosenFolder = other;
    tab->changeDirectoryButton()->click();
    ui::ConfirmDialog *warning = dialog();
    ASSERT_NE(warning, nullptr);
    test::processEvents();
    test::expectScreenReads(env.window.get(), QStringLiteral("settings_database_warning_%1").arg(theme));
    // Cancelling closes the warning without storing the new folder before the fixture is torn
    // down.
    press(warning->cancelButton());
    test::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Themes, DatabaseTabOnScreen, ::testing::Values(ui::ThemeMode::light, ui::ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
