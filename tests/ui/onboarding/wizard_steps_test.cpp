// SPDX-License-Identifier: MIT
#include "onboarding_test_env.h"

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/dropdown_menu.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/frame/page_stack.h>
#include <ui/onboarding/choose_models_step.h>
#include <ui/onboarding/customize_ai_step.h>
#include <ui/onboarding/wizard_step_card.h>
#include <ui/onboarding/wizard_step_header.h>
#include <ui/onboarding/workspace_setup_step.h>
#include <ui/onboarding/zotero_connect_step.h>

#include <zotero/zotero_sign_in.h>

#include <storage/stored_start_facts.h>
#include <storage/workspace_paths.h>
#include <storage/workspace_setup.h>

#include <support/service_doubles.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// Drives the workspace, Zotero sign-in, model and prompt steps of the first-run wizard one at a
// time, with a test environment in the place of the user's folder chooser, browser and servers.
// Some tests build a step on its own and watch its signals; the Zotero tests open the whole window
// and follow its route. Work that a click sets off ends later, so the tests wait for a signal, a
// message or a route before they check what was stored. Answers are put into the environment
// before the action that asks for them, and messages to the user are read back from it. The last
// part measures the laid-out steps to tell when a scroll bar may show.
const QString kString = QStringLiteral("string");

// Asks the running services on each call, so it gives the directory as it is at that moment;
// std::nullopt means no workspace has been chosen yet.
std::optional<QString> databaseDirectory(test::OnboardingEnv &env)
{
    return env.services->paths().databaseDirectory();
}

// The same step first gets no folder and then a real one. The first half pins the untouched state
// of button, label and stored directory, so that the second half shows what the choice alone
// changed.
TEST(WorkspaceStep, CancellingChangesNothingAndAChosenFolderBecomesTheWorkspace)
{
    test::OnboardingEnv env;
    ui::AppContext &context = env.start();
    ASSERT_FALSE(env.facts.preferencesDbExists);
    ui::WorkspaceSetupStep step(context, env.picker());
    step.show();
    QSignalSpy selected(&step, &ui::WorkspaceSetupStep::selected);

    // No folder has been put into the environment yet, so the chooser gives none, as when the user
    // cancels. Calling the method directly lets the test run it to its end; the click further down
    // can only be waited for.
    test::run(step.selectWorkspaceDirectory());
    EXPECT_EQ(step.chooseButton()->text(), QStringLiteral("Choose Directory"));
    EXPECT_EQ(step.directoryLabel()->text(), QStringLiteral("No directory selected"));
    EXPECT_TRUE(step.directoryLabel()->font().italic());
    EXPECT_TRUE(env.shownTexts.isEmpty());
    EXPECT_EQ(databaseDirectory(env), std::nullopt);

    // The start has the preferences open in the application-support folder.
    test::run(context.preferences.getString(QStringLiteral("api")));
    env.chosenFolder = env.workspace();
    step.chooseButton()->click();
    // The click returns before the folder has been taken over. The signal marks the end of that
    // work, so the directory and labels may be read only after it.
    ASSERT_TRUE(test::waitUntil([&] { return selected.count() == 1; }));
    EXPECT_EQ(databaseDirectory(env), env.workspace());
    // The preferences object made at the start must now work on the database in the new folder;
    // holders of the context keep using the same object.
    EXPECT_EQ(context.preferences.databasePath(), QDir(env.workspace()).filePath(QStringLiteral("folvia_preferences")));
    EXPECT_EQ(step.chooseButton()->text(), QStringLiteral("Change Directory"));
    EXPECT_EQ(step.directoryLabel()->text(), env.workspace());
    EXPECT_TRUE(storage::preferencesDatabaseExists(env.services->paths()));
    // Both attempts asked the chooser, the cancelled one and the click: 1 + 1 = 2.
    EXPECT_EQ(env.folderQuestions, 2);
}

// A good workspace is chosen first, so that there is something to lose. Each bad folder must then
// give one message and leave the stored directory, the step's own selection and the open
// preferences as they were.
TEST(WorkspaceStep, AFolderThatCannotBeUsedIsReportedAndTheWorkspaceStays)
{
    test::OnboardingEnv env;
    ui::AppContext &context = env.start();
    ui::WorkspaceSetupStep step(context, env.picker());
    step.show();
    env.chosenFolder = env.workspace();
    test::run(step.selectWorkspaceDirectory());
    ASSERT_EQ(databaseDirectory(env), env.workspace());
    // Serves as a marker: reading it back after each failure shows that the preferences still work
    // on the first workspace's database.
    test::run(context.preferences.setString(QStringLiteral("userId"), QStringLiteral("4754")));

    // An ordinary file gives two of the bad folders: the file itself, which is no directory, and a
    // path below it, which cannot be created because its parent is a file.
    const QString file = env.root.file(QStringLiteral("paper.pdf"));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    // Permission bits do not stop root: a folder whose preferences database
    // is a directory cannot be opened by anyone.
    const QString blocked = env.root.file(QStringLiteral("blocked"));
    // Creates a directory under the very name the preferences database would have, so opening that
    // database as a file must fail.
    QDir().mkpath(QDir(blocked).filePath(QStringLiteral("folvia_preferences/inside")));
    for (const QString &folder : {file, QDir(file).filePath(QStringLiteral("below")), blocked}) {
        SCOPED_TRACE(folder.toStdString());
        // Texts from the round before would break the count of one below.
        env.shownTexts.clear();
        env.chosenFolder = folder;
        test::run(step.selectWorkspaceDirectory());
        ASSERT_TRUE(test::waitUntil([&] { return !env.shownTexts.isEmpty(); }));
        EXPECT_EQ(env.shownTexts.size(), 1);
        EXPECT_TRUE(env.shownTexts.front().startsWith(
            QStringLiteral("Error selecting directory: Failed to initialize databases: ")))
            << env.shownTexts.front().toStdString();
        EXPECT_EQ(databaseDirectory(env), env.workspace());
        EXPECT_EQ(step.selectedDirectory(), env.workspace());
        EXPECT_EQ(test::run(context.preferences.getString(QStringLiteral("userId"))), QStringLiteral("4754"));
    }
}

// Odd but valid folders become the workspace; a folder that already holds
// another workspace is taken as it is. Each time the previous workspace's
// files stay as they were.
TEST(WorkspaceStep, UnusualFoldersAndAnotherWorkspaceAreTakenAndThePreviousOneStaysAsItWas)
{
    test::OnboardingEnv env;
    ui::AppContext &context = env.start();
    ui::WorkspaceSetupStep step(context, env.picker());
    step.show();
    // Runs a selection to its end, so the checks after it can read the result without waiting. The
    // folder has to be set first, because the chooser hands out whatever the environment holds
    // when it is asked.
    const auto choose = [&](const QString &folder) {
        env.chosenFolder = folder;
        test::run(step.selectWorkspaceDirectory());
    };
    const auto userId = [&] { return test::run(context.preferences.getString(QStringLiteral("userId"))); };

    const QString other = env.root.file(QStringLiteral("Other workspace"));
    choose(other);
    test::run(context.preferences.setString(QStringLiteral("userId"), QStringLiteral("999")));

    // Builds a path of exactly 250 characters below the test's root. The 1 taken off is the
    // separator that joins the next part. While more than 100 characters are left, a part of 50 is
    // added; the last part fills the rest, so no part grows beyond 100. From a root of 40 the
    // sizes are 91, 142 and 193; then 250 - 193 - 1 = 56 letters complete the 250.
    QString longFolder = env.root.path();
    while (longFolder.size() < 250) {
        const qsizetype room = 250 - longFolder.size() - 1;
        longFolder = QDir(longFolder).filePath(QString(room > 100 ? 50 : room, u'l'));
    }
    // Also catches a root that is longer than 250 to begin with, for which the loop adds nothing.
    ASSERT_EQ(longFolder.size(), 250);
    // The existing workspace comes last, so the two new folders have been in use between leaving
    // it and returning to it. Its user 999 must then still be there.
    const QStringList folders{env.root.file(QStringLiteral("Мои статьи 研究 ñ")), longFolder, other};
    QString previous = other;
    QString previousUser = QStringLiteral("999");
    for (const QString &folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        env.shownTexts.clear();
        choose(folder);
        EXPECT_TRUE(env.shownTexts.isEmpty()) << env.shownTexts.join(u'\n').toStdString();
        EXPECT_EQ(databaseDirectory(env), folder);
        EXPECT_EQ(context.preferences.databasePath(), QDir(folder).filePath(QStringLiteral("folvia_preferences")));
        EXPECT_TRUE(storage::preferencesDatabaseExists(env.services->paths()));
        // Only the workspace that was there already knows a user.
        EXPECT_EQ(userId(), folder == other ? std::optional<QString>(QStringLiteral("999")) : std::nullopt);
        // Gives each new workspace a user of its own, so the next round can tell whether its files
        // were kept. The existing workspace is left alone and keeps 999.
        if (folder != other)
            test::run(context.preferences.setString(QStringLiteral("userId"), QStringLiteral("1")));

        // The previous workspace still holds what it held, read on its own.
        {
            // A second store with its own settings file opens the previous folder, so the check
            // neither goes through the store under test nor moves its workspace. The braces end it
            // before the next folder is chosen.
            platform::SettingsKeyValueStore keyValues(env.root.file(QStringLiteral("check.ini")));
            storage::WorkspacePaths paths(keyValues, platform::StandardFolders::under(env.root.path()));
            test::PlainProtector protector;
            storage::PreferencesStore check(paths, protector, platform::defaultSleeper());
            test::run(check.init(previous));
            EXPECT_EQ(test::run(check.getString(QStringLiteral("userId"))), previousUser);
        }
        // What the next round has to find: after the first new folder that folder with user 1,
        // after the long one that folder with user 1. Only the start of the loop looks for 999 in
        // the existing workspace.
        previous = folder;
        previousUser = folder == other ? QStringLiteral("999") : QStringLiteral("1");
    }
}

// The root over the program's screens, at the Zotero step of a workspace
// without credentials.
struct ZoteroStepFixture : ::testing::Test {
    // Public through the struct, so a test can change settings here before it opens the window.
    test::OnboardingEnv env;

    // Brings the window to the Zotero step and returns the step, or null when there is none, which
    // callers have to check. Settings that shape the start, such as withOAuth, must be made before
    // this call. The route is checked with EXPECT because ASSERT works only in functions that
    // return void.
    ui::ZoteroConnectStep *openAtZoteroStep()
    {
        const QString folder = env.workspace();
        QDir().mkpath(folder);
        {
            // The folder has to be in the settings file before start() reads it; the inner scope
            // ends this store before the services open the same file.
            platform::SettingsKeyValueStore keyValues(env.keyValuesFile());
            keyValues.setString(QStringLiteral("database_directory"), folder);
        }
        env.start();
        test::run(storage::updateDatabasePaths(env.services->preferences(), folder));
        // The facts were gathered in start(), before the preferences were set up in the folder.
        // Without this correction the window would be opened with facts from before that.
        env.facts.preferencesDbExists = true;
        env.openWindow();
        EXPECT_TRUE(env.waitForRoute(QStringLiteral("/setup/zotero")));
        return env.window->findChild<ui::ZoteroConnectStep *>();
    }

    // Presses the button and answers the code question once the browser
    // showed the code (an empty answer when it showed none).
    void signIn(ui::ZoteroConnectStep *step)
    {
        step->authenticateButton()->click();
        ui::OAuthCodeDialog *dialog = nullptr;
        ASSERT_TRUE(
            test::waitUntil([&] { return (dialog = test::shownChild<ui::OAuthCodeDialog>(env.window.get())); }));
        // The step has to count as busy while the code question is open, not just after the
        // answer.
        EXPECT_TRUE(step->isLoading());
        QTest::keyClicks(dialog->field(), env.browser.code.value_or(QString()));
        dialog->submitButton()->click();
    }
};

// One step goes through all the failures in turn, which also shows that it can be used again after
// each of them.
TEST_F(ZoteroStepFixture, ASignInThatFailsKeepsTheStepWithItsReason)
{
    // Here shown is only the beginning of the expected message. The lost connection pins just the
    // common opening, since the text after it is left open.
    struct Failure {
        const char *name;
        std::function<void(test::OnboardingEnv &)> arrange;
        const char *shown;
    };
    const std::vector<Failure> failures{
        {"refused", [](auto &e) { e.browser.refuse = true; }, "Failed to authenticate: Bad state: "},
        {"no user id", [](auto &e) { e.zotero.setOmitUserId(true); },
         "Failed to authenticate: Exception: Zotero did not return a user ID"},
        {"connection lost",
         [](auto &e) {
             e.zotero.injectFault(test::FakeZoteroServer::pathStartsWith(QStringLiteral("/oauth/access")),
                                  test::FakeResponse::droppedMidBody(QByteArray(256, ' '), 16));
         },
         "Failed to authenticate: "},
    };
    ui::ZoteroConnectStep *step = openAtZoteroStep();
    ASSERT_NE(step, nullptr);
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.name);
        // Undoes what earlier rounds arranged, so each failure acts alone. An injected fault is
        // not undone here; the case that uses one is the last.
        env.browser.refuse = false;
        env.zotero.setOmitUserId(false);
        failure.arrange(env);
        env.shownTexts.clear();
        signIn(step);
        // Waits for both the end of loading and the message, so the checks do not depend on which
        // comes first.
        ASSERT_TRUE(test::waitUntil([&] { return !step->isLoading() && !env.shownTexts.isEmpty(); }));
        EXPECT_EQ(env.shownTexts.size(), 1);
        EXPECT_TRUE(env.shownTexts.front().startsWith(QString::fromUtf8(failure.shown)))
            << env.shownTexts.front().toStdString();
        EXPECT_EQ(env.route(), QStringLiteral("/setup/zotero"));
        // A sign-in that broke off must not leave a key behind, or a later start could take the
        // user for signed in.
        EXPECT_EQ(env.preference(QStringLiteral("api")), std::nullopt);
    }
}

// The embedding settings are complete before the sign-in, yet the next route is still the
// embeddings step: the way on from here does not skip it.
TEST_F(ZoteroStepFixture, ASignInLeadsToTheEmbeddingsStepEvenWhenEmbeddingsAreSetUp)
{
    ui::ZoteroConnectStep *step = openAtZoteroStep();
    ASSERT_NE(step, nullptr);
    test::run(env.services->preferences().setString(QStringLiteral("embedding-provider"), QStringLiteral("OpenAI")));
    test::run(env.services->preferences().setString(QStringLiteral("embedding-model"),
                                                    QStringLiteral("text-embedding-3-small")));
    test::run(env.services->preferences().setString(QStringLiteral("embedding-api-key"), QStringLiteral("k")));
    signIn(step);
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/embeddings")));
    EXPECT_EQ(env.preference(QStringLiteral("userId")), QString::fromLatin1(test::FakeZoteroServer::kUserId));
    // The sign-in stores the same key under two names, and both have to agree.
    EXPECT_EQ(env.preference(QStringLiteral("zotero_api_key")), env.preference(QStringLiteral("api")));
    // The embeddings step takes the place of the Zotero step instead of being stacked on it.
    EXPECT_EQ(env.window->pages()->count(), 1);
}

// A build without an OAuth application: the step offers the pasted key
// only, names what is wrong with a key Zotero does not take, and goes on
// with one it takes.
TEST_F(ZoteroStepFixture, WithoutAnOAuthApplicationAPastedKeyIsTheWayIn)
{
    // Has to come before the window is opened, since the step is built without the sign-in button
    // then.
    env.withOAuth = false;
    ui::ZoteroConnectStep *step = openAtZoteroStep();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->authenticateButton(), nullptr);
    QLineEdit *field = step->keyField()->lineEdit();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);

    // The link leads to where Zotero issues keys.
    QTest::mouseClick(step->keyPageLink(), Qt::LeftButton);
    EXPECT_EQ(env.browser.pagesOpened, 1);
    // Reached by Tab from the field, it shows its whole text inside the
    // focus mark that rings it.
    QApplication::setActiveWindow(field->window());
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Tab);
    QPushButton *link = step->keyPageLink();
    EXPECT_TRUE(link->hasFocus());
    // The 6 pixels are the room the focus mark takes beside the text: a text 120 pixels wide needs
    // a link of at least 126.
    EXPECT_GE(link->width(), QFontMetrics(link->font()).horizontalAdvance(link->text()) + 6);
    EXPECT_EQ(link->styleSheet(), QString());

    // A refused key: the reason under the field, the step as it was.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("NotTheRightKey0123456789"));
    QTest::keyClick(field, Qt::Key_Return);
    // The error text alone is not enough: the step must also have stopped loading before the field
    // is used again.
    ASSERT_TRUE(test::waitUntil([&] { return step->keyField()->errorText().has_value() && !step->isLoading(); }));
    EXPECT_EQ(step->keyField()->errorText(), zotero::ZoteroSignIn::kRefusedKeyMessage);
    EXPECT_TRUE(step->keyField()->errorLabel()->isVisible());
    EXPECT_EQ(step->keyField()->errorLabel()->text(), zotero::ZoteroSignIn::kRefusedKeyMessage);
    EXPECT_EQ(env.route(), QStringLiteral("/setup/zotero"));
    EXPECT_EQ(env.preference(QStringLiteral("api")), std::nullopt);
    // The reason belongs under the field only, so no separate message may appear.
    EXPECT_TRUE(env.shownTexts.isEmpty());
    EXPECT_TRUE(field->hasFocus());

    // Typing takes the reason away; the right key leads on.
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(test::FakeZoteroServer::kApiKey));
    // Checked before the button is pressed, so it is the typing that clears the error and not the
    // new attempt.
    EXPECT_FALSE(step->keyField()->errorText().has_value());
    QTest::mouseClick(step->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/embeddings")));
    EXPECT_EQ(env.preference(QStringLiteral("userId")), QString::fromLatin1(test::FakeZoteroServer::kUserId));
    EXPECT_EQ(env.preference(QStringLiteral("api")), QString::fromLatin1(test::FakeZoteroServer::kApiKey));
}

// The order of the fields matters: they are destroyed in reverse, so the spy goes before the step
// it watches, and the step before the environment whose services it uses.
struct ModelsFixture : ::testing::Test {
    test::OnboardingEnv env;
    std::unique_ptr<ui::ChooseModelsStep> step;
    std::unique_ptr<QSignalSpy> confirmed;

    // Stores the models before the step is created, so the step finds them there. The row is
    // written directly in its stored form, a bracketed list without quotes such as [a, b], with
    // its type beside it; [] is the empty list.
    void open(const QString &storedModels)
    {
        ui::AppContext &context = env.start();
        test::run(context.preferences.setString(QStringLiteral("claude_api_key"), env.chat.apiKey()));
        test::run(context.preferences.withDatabase([storedModels](storage::PreferencesTransaction &t) {
            t.putRow(QStringLiteral("selected_models"), storedModels, QStringLiteral("string_list"));
        }));
        step = std::make_unique<ui::ChooseModelsStep>(context, nullptr);
        step->resize(1000, 800);
        step->show();
        confirmed = std::make_unique<QSignalSpy>(step.get(), &ui::ChooseModelsStep::confirmed);
    }

    // Returns the dialog that Continue brings up, or null if the step confirmed without one. Null
    // also comes back when the wait runs out, so callers that expect no dialog must check the
    // count of confirmed as well.
    ui::ConfirmDialog *pressContinue()
    {
        step->continueButton()->click();
        ui::ConfirmDialog *dialog = nullptr;
        test::waitUntil(
            [&] { return (dialog = test::shownChild<ui::ConfirmDialog>(step.get())) || confirmed->count() > 0; });
        return dialog;
    }
};

// With nothing to choose from, the dialog is a plain notice: closing it with OK must neither move
// the wizard on nor store a default.
TEST_F(ModelsFixture, NoEnabledModelStopsTheWizard)
{
    open(QStringLiteral("[]"));
    ui::ConfirmDialog *dialog = pressContinue();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("OK"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !test::shownChild<ui::ConfirmDialog>(step.get()); }));
    // Lets work still under way finish, so that a late signal or store would be seen by the checks
    // below.
    test::waitForQuietServices(*env.services);
    EXPECT_EQ(confirmed->count(), 0);
    EXPECT_EQ(env.preference(QStringLiteral("default_model")), std::nullopt);
}

// With a single model there is nothing to ask, so no dialog appears and the model is stored before
// the step confirms.
TEST_F(ModelsFixture, OneEnabledModelBecomesTheDefaultAtOnce)
{
    open(QStringLiteral("[claude-3-5-haiku-latest]"));
    EXPECT_EQ(pressContinue(), nullptr);
    ASSERT_EQ(confirmed->count(), 1);
    EXPECT_EQ(env.preference(QStringLiteral("default_model")), QStringLiteral("claude-3-5-haiku-latest"));
}

// What the user does in "Choose Default Model", and what follows.
struct DefaultChoice {
    const char *name;
    int pickRow; // -1: a button instead
    bool confirm;
    std::optional<const char *> stored;
};

// ModelsFixture already is a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SeveralModels : public ModelsFixture, public ::testing::WithParamInterface<DefaultChoice> {};

TEST_P(SeveralModels, TheDialogSettlesTheDefault)
{
    const DefaultChoice &choice = GetParam();
    open(QStringLiteral("[gpt-4o, claude-3-5-haiku-latest, gemini-1.5-pro]"));
    ui::ConfirmDialog *dialog = pressContinue();
    ASSERT_NE(dialog, nullptr);
    auto *selector = dialog->findChild<ui::ModelSelector *>();
    ASSERT_NE(selector, nullptr);
    // The first model of the stored list is preselected; this is what an untouched confirmation
    // stores.
    EXPECT_EQ(selector->value(), QStringLiteral("gpt-4o"));
    // Picking a row settles the dialog by itself: no button is pressed on this path, yet the
    // dialog has to close and the choice be stored.
    if (choice.pickRow >= 0) {
        // The menu is opened only once the selector has its three options, so that the row asked
        // for exists.
        ASSERT_TRUE(test::waitUntil([&] { return selector->options().size() == 3; }));
        QTest::mouseClick(selector, Qt::LeftButton, {}, selector->rect().center());
        ASSERT_NE(selector->openMenu(), nullptr);
        QWidget *row = selector->openMenu()->row(choice.pickRow);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    } else if (choice.confirm) {
        dialog->confirmButton()->click();
    } else {
        dialog->cancelButton()->click();
    }
    // A confirmed dialog stores the default after it has closed; the step
    // says so once the store has ended.
    ASSERT_TRUE(test::waitUntil([&] {
        // After a cancel there is no signal to wait for, so the closed dialog is enough; the quiet
        // wait below then gives a wrongly started store the time to show up.
        return !test::shownChild<ui::ConfirmDialog>(step.get()) && (!choice.stored || confirmed->count() > 0);
    }));
    test::waitForQuietServices(*env.services);
    const std::optional<QString> stored = env.preference(QStringLiteral("default_model"));
    EXPECT_EQ(stored, choice.stored ? std::optional<QString>(QString::fromLatin1(*choice.stored)) : std::nullopt);
    EXPECT_EQ(confirmed->count(), choice.stored ? 1 : 0);
}

// Rows count from 0, so row 2 is the third model, gemini-1.5-pro. GoogleTest accepts only letters,
// digits and underscores in the names the last argument returns, so a new case must be named
// without spaces.
INSTANTIATE_TEST_SUITE_P(Answers, SeveralModels,
                         ::testing::Values(DefaultChoice{"ConfirmUntouched", -1, true, "gpt-4o"},
                                           DefaultChoice{"Cancel", -1, false, {}},
                                           DefaultChoice{"PickInTheSelector", 2, false, "gemini-1.5-pro"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Replaces the prompt library with a bare widget. The test keeps the callback the step hands out
// and plays the library itself, reporting counts of prompts and counting how often it is asked for
// its list.
TEST(CustomizeStep, GetStartedFollowsWhetherTheLibraryHoldsPrompts)
{
    std::function<void(qsizetype)> report;
    int asked = 0;
    ui::CustomizeAiStep step([&](std::function<void(qsizetype)> onPromptsChanged) {
        report = std::move(onPromptsChanged);
        return ui::PromptLibraryHost{new QWidget, [&] { ++asked; }};
    });
    step.resize(900, 700);
    step.show();
    // Calling an empty std::function throws, so the test stops here if the step never asked for
    // its library.
    ASSERT_TRUE(report);
    EXPECT_FALSE(step.getStartedButton()->isVisible());
    report(2);
    EXPECT_TRUE(step.hasPrompts());
    EXPECT_TRUE(step.getStartedButton()->isVisible());
    report(0);
    EXPECT_FALSE(step.getStartedButton()->isVisible());

    // A new layout asks the library for its list again and sizes its box.
    const int before = asked;
    step.window()->resize(900, 500);
    ASSERT_TRUE(test::waitUntil([&] { return asked > before; }));
    EXPECT_EQ(step.libraryBox()->height(), 250);
}

// What a step shows of its content, in the scrolled content's coordinates:
// its header, its cards (with their shadows) and the controls and texts
// beside them; not the empty margin around them.
QRect shownContent(ui::WizardStepFrame &step)
{
    QWidget *content = step.scrollArea()->widget();
    QRect shown;
    for (QWidget *w : step.content()->findChildren<QWidget *>()) {
        const bool part = qobject_cast<ui::WizardStepHeader *>(w) || qobject_cast<ui::WizardStepCard *>(w) ||
                          qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w);
        // isVisible stays true for a widget that is merely scrolled out of view, so content beyond
        // the panel's edge is measured too. Positions are mapped to the scrolled content because
        // the parts sit at different depths.
        if (part && w->isVisible())
            shown |= QRect(w->mapTo(content, QPoint(0, 0)), w->size());
    }
    return shown;
}

// A step shows a scroll bar only when what it shows is taller than the
// panel: at 1280 x 800 the prompt library's step fits (its empty margin
// used to push a scroll bar strip in), at 800 x 600 it does not; the
// workspace step fits both.
TEST(WizardStepScrolling, AScrollBarShowsOnlyWhenTheContentDoesNotFit)
{
    // The fits value is what the case expects; the test also measures it, so a case cannot quietly
    // stop covering what it was written for.
    struct Case {
        const char *name;
        QSize window;
        bool workspace;
        bool fits;
    };
    const Case cases[] = {
        {"prompts 1280x800", QSize(1280, 800), false, true},
        {"prompts 800x600", QSize(800, 600), false, false},
        {"workspace 1280x800", QSize(1280, 800), true, true},
        {"workspace 800x600", QSize(800, 600), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the step so that it outlives it, and new in each round so that no case
        // sees the state of another.
        test::OnboardingEnv env;
        std::unique_ptr<ui::WizardStepFrame> step;
        if (c.workspace) {
            step = std::make_unique<ui::WorkspaceSetupStep>(env.start(), env.picker());
        } else {
            auto customize = std::make_unique<ui::CustomizeAiStep>([](std::function<void(qsizetype)> report) {
                // The step asks for its library while it is being built, so the report is queued
                // and arrives from the event loop, once construction has ended. One prompt is
                // enough to bring up the Get Started button.
                QMetaObject::invokeMethod(
                    qApp, [report] { report(1); }, Qt::QueuedConnection);
                return ui::PromptLibraryHost{new QWidget, [] {}};
            });
            step = std::move(customize);
        }
        step->resize(c.window);
        step->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(step.get()));
        if (auto *customize = dynamic_cast<ui::CustomizeAiStep *>(step.get())) {
            // The button is part of the measured content, so measuring before it appears would
            // give too small a height.
            ASSERT_TRUE(test::waitUntil([&] { return customize->getStartedButton()->isVisible(); }));
        }
        // Lets pending layout work finish before sizes are read.
        test::processEvents();
        QScrollArea *area = step->scrollArea();
        ASSERT_NE(area, nullptr);
        QWidget *viewport = area->viewport();
        const QRect shown = shownContent(*step);
        const bool fits = shown.height() <= viewport->height();
        // Stops the case if the measured content does not match its expectation. If the prompts
        // step became short enough for 800x600, this would fail instead of letting the scroll bar
        // check pass without an overflowing case.
        ASSERT_EQ(fits, c.fits) << shown.height() << " in " << viewport->height();
        EXPECT_EQ(area->verticalScrollBar()->isVisible(), !fits) << shown.height() << " in " << viewport->height();
        // What fits is shown whole, without scrolling.
        if (fits) {
            // A height that fits is not enough, the position counts too: in a viewport 600 high,
            // content 500 high passes from y 40, ending at 539, but not from y 120, where it would
            // end at 619.
            const QRect inView(area->widget()->mapTo(viewport, shown.topLeft()), shown.size());
            EXPECT_TRUE(viewport->rect().contains(inView)) << inView.y() << "+" << inView.height();
        }
    }
}

} // namespace
