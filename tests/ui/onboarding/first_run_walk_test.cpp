// SPDX-License-Identifier: MIT
#include "onboarding_test_env.h"

#include <ui/authoring/prompt_editor_dialog.h>
#include <ui/authoring/prompt_library_panel.h>
#include <ui/controls/confirm_dialog.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/oauth_code_dialog.h>
#include <ui/frame/page_stack.h>
#include <ui/onboarding/choose_models_step.h>
#include <ui/onboarding/customize_ai_step.h>
#include <ui/onboarding/embeddings_form_rows.h>
#include <ui/onboarding/embeddings_setup_step.h>
#include <ui/onboarding/workspace_setup_step.h>
#include <ui/onboarding/zotero_connect_step.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/theme_state.h>

#include <storage/stored_start_facts.h>
#include <storage/workspace_upgrade.h>

#include <platform/sqlite/connection.h>
#include <platform/sqlite/sql_value.h>

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

void press(QWidget *button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

class FirstRunWalk : public ::testing::TestWithParam<ui::ThemeMode> {
protected:
    test::OnboardingEnv env;

    void picture(const QString &step)
    {
        test::processEvents();
        test::expectScreenReads(
            env.window.get(),
            QStringLiteral("first_run_%1_%2").arg(step, QString::fromLatin1(test::themeName(GetParam()))));
    }

    template <typename T> T *shown()
    {
        T *found = nullptr;
        test::waitUntil([&] {
            found = env.window->pages()->top() ? env.window->pages()->top()->findChild<T *>() : nullptr;
            return found != nullptr;
        });
        return found;
    }
};

// A new user on an empty home goes through every step, as they would: the
// folder chooser, the sign-in in the browser with the code typed into the
// program, a key for the recommended embeddings, a chat model, a first
// prompt, and into the main window, where the library is indexed and the
// selected collection's sources are embedded.
TEST_P(FirstRunWalk, ANewUserGetsFromNothingToTheirIndexedLibrary)
{
    const QString personal = QString::fromLatin1(test::FakeZoteroServer::kPersonal);
    test::FakeZoteroServer::ParentSeed paper;
    paper.abstractNote = QStringLiteral("How readers attend to words.");
    QStringList papers;
    for (int i = 0; i < 3; ++i) {
        paper.title = QStringLiteral("Paper %1").arg(i + 1);
        papers.append(env.zotero.addParent(personal, paper));
    }
    // The fake hands out keys in order; a key of digits only would name a
    // group library, so the collection takes the first key with a letter.
    for (int i = 0; i < 4; ++i)
        env.zotero.addNote(personal, papers.first(), QStringLiteral("<p>Note %1</p>").arg(i));
    const QString collection = env.zotero.addCollection(personal, QStringLiteral("Reading list"), std::nullopt, 3);
    ASSERT_FALSE(collection.contains(QRegularExpression(QStringLiteral("^[0-9]+$"))));
    for (const QString &key : papers)
        env.zotero.updateItem(personal, key, [&](nlohmann::ordered_json &data) {
            data["collections"] = nlohmann::ordered_json::array({collection.toStdString()});
        });

    ui::AppContext &context = env.start();
    ASSERT_EQ(env.facts, (ui::StartFacts{false, false, true, false}));
    test::run(env.services->theme().setThemeMode(GetParam()));
    ui::applyApplicationTheme(*qApp);
    env.chosenFolder = env.workspace();
    env.openWindow();

    // 1. The workspace.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/workspace")));
    picture(QStringLiteral("1_workspace"));
    press(shown<ui::WorkspaceSetupStep>()->chooseButton());

    // 2. Zotero: the browser shows a code, the user types it in.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/zotero")));
    picture(QStringLiteral("2_zotero"));
    press(shown<ui::ZoteroConnectStep>()->authenticateButton());
    ui::OAuthCodeDialog *codeDialog = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (codeDialog = test::shownChild<ui::OAuthCodeDialog>(env.window.get())); }));
    ASSERT_TRUE(env.browser.code.has_value());
    QTest::keyClicks(codeDialog->field(), *env.browser.code);
    picture(QStringLiteral("2_zotero_code"));
    press(codeDialog->submitButton());

    // 3. Embeddings with the recommended model.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/embeddings")));
    auto *embeddings = shown<ui::EmbeddingsSetupStep>();
    ASSERT_NE(embeddings, nullptr);
    press(embeddings->continueButton());
    ASSERT_TRUE(test::waitUntil([&] { return embeddings->form().errorMessage().has_value(); }));
    picture(QStringLiteral("3_embeddings_empty_key"));
    QTest::keyClicks(embeddings->rows()->keyField()->lineEdit(), test::FakeEmbeddingServer::kDefaultKey);
    press(embeddings->continueButton());

    // 4. Chat models.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/models")));
    EXPECT_EQ(env.window->pages()->count(), 2);
    picture(QStringLiteral("4_models"));
    // The user enables one chat model with a key for it.
    test::run(context.preferences.setString(QStringLiteral("claude_api_key"), env.chat.apiKey()));
    test::run(context.preferences.setStringList(QStringLiteral("selected_models"),
                                                QStringList{QStringLiteral("claude-3-5-haiku-latest")}));
    press(shown<ui::ChooseModelsStep>()->continueButton());

    // 5. A first prompt, then Get Started.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/setup/customize")));
    auto *customize = shown<ui::CustomizeAiStep>();
    ASSERT_NE(customize, nullptr);
    auto *library = customize->findChild<ui::PromptLibraryPanel *>();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return library->currentPage() == library->emptyPage(); }));
    EXPECT_FALSE(customize->getStartedButton()->isVisible());
    picture(QStringLiteral("5_customize_empty"));
    press(library->addButton());
    ui::PromptEditorForm *editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = test::shownChild<ui::PromptEditorForm>(env.window.get())); }));
    QTest::keyClicks(editor->titleField()->lineEdit(), QStringLiteral("Summarize key findings"));
    press(test::shownChild<ui::ConfirmDialog>(env.window.get())->confirmButton());
    ASSERT_TRUE(test::waitUntil([&] { return customize->getStartedButton()->isVisible(); }));
    picture(QStringLiteral("5_customize"));
    // The main window reads the theme from the new workspace's preferences,
    // where the General tab would have stored it.
    const QString modeIndex = QString::number(static_cast<int>(GetParam()));
    test::run(context.preferences.withDatabase([modeIndex](storage::PreferencesTransaction &t) {
        t.putRow(QStringLiteral("app_theme_mode"), modeIndex, QStringLiteral("int"));
    }));
    press(customize->getStartedButton());

    // The main window is the only page; the library is indexed and the
    // first collection's abstracts are embedded.
    ASSERT_TRUE(env.waitForRoute(QStringLiteral("/home")));
    EXPECT_EQ(env.window->pages()->routes(), QStringList{"/home"});
    ASSERT_TRUE(test::waitUntil([&] { return context.library.items() && context.library.items()->size() == 3; },
                                std::chrono::seconds(30)))
        << (context.library.items() ? context.library.items()->size() : -1);
    const auto abstractVectors = [&] {
        return test::run(context.vectors.withRetryLocked([](platform::sqlite::Connection &c) {
            return platform::sqlite::toInt64(c.query("SELECT count(*) FROM vectors_abstract").front().at(0));
        }));
    };
    ASSERT_TRUE(test::waitUntil([&] { return !context.library.isProcessingVectors() && abstractVectors() == 3; },
                                std::chrono::seconds(30)));
    test::waitForQuietServices(*env.services);
    picture(QStringLiteral("6_main_window"));

    // Everything landed in the chosen folder, so a new start goes straight on.
    EXPECT_EQ(env.services->paths().databaseDirectory(), env.workspace());
    EXPECT_TRUE(storage::preferencesDatabaseExists(env.services->paths()));
    EXPECT_FALSE(storage::needsDatabaseUpgrade(env.services->paths()));
    EXPECT_TRUE(test::run(storage::isLoggedIn(context.preferences)));
    EXPECT_TRUE(test::run(storage::isEmbeddingConfigured(context.preferences)));
    EXPECT_EQ(env.preference(QStringLiteral("default_model")), QStringLiteral("claude-3-5-haiku-latest"));
}

INSTANTIATE_TEST_SUITE_P(Themes, FirstRunWalk, ::testing::Values(ui::ThemeMode::light, ui::ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

// Quitting after any step and starting again: the gate picks up where the
// wizard was, never the upgrade of an older workspace and never step 1 again.
TEST(FirstRunResume, AStartAfterAQuitInTheMiddleResumesFromASoundState)
{
    test::OnboardingEnv env;
    ui::AppContext &context = env.start();
    test::run(storage::updateDatabasePaths(context.preferences, env.workspace()));
    env.services->keyValues().setString(QStringLiteral("database_directory"), env.workspace());
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);

    // Quit after the workspace step: the Zotero step comes first.
    env.start();
    EXPECT_EQ(env.facts, (ui::StartFacts{false, false, true, true}));
    EXPECT_FALSE(storage::needsDatabaseUpgrade(env.services->paths()));
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::ZoteroConnect);
    test::run(env.services->preferences().setString(QStringLiteral("api"), QStringLiteral("key")));
    test::run(env.services->preferences().setString(QStringLiteral("userId"), QStringLiteral("4754")));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);

    // Quit after the sign-in: the embeddings step.
    env.start();
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::EmbeddingsSetup);
    // With only part of the embedding settings stored, the same step again.
    test::run(env.services->preferences().setString(QStringLiteral("embedding-provider"), QStringLiteral("OpenAI")));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);
    env.start();
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::EmbeddingsSetup);

    // Quit after the embeddings step, with the models and prompts steps
    // still ahead: the models step, not the main window without models.
    for (const auto &[key, value] : {std::pair{"embedding-model", "text-embedding-3-small"},
                                     std::pair{"embedding-api-key", "fake-embedding-key-0123456789"}})
        test::run(env.services->preferences().setString(QString::fromLatin1(key), QString::fromLatin1(value)));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);
    env.start();
    EXPECT_EQ(env.facts, (ui::StartFacts{true, true, true, true, true}));
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::ChooseModels);

    // A workspace of an earlier version, with chosen models and saved
    // prompts but no record of "Get Started": not sent back.
    test::run(env.services->preferences().setStringList(QStringLiteral("selected_models"), {QStringLiteral("gpt-4o")}));
    test::run(
        env.services->preferences().setString(QStringLiteral("custom_prompts"), QStringLiteral("[{\"title\":\"x\"}]")));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);
    env.start();
    EXPECT_EQ(env.facts, (ui::StartFacts{true, true, true, true}));
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::MainWindow);

    // Models alone are not enough; once "Get Started" was pressed, nothing
    // more is needed.
    test::run(env.services->preferences().setString(QStringLiteral("custom_prompts"), QStringLiteral("[]")));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);
    env.start();
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::ChooseModels);
    test::run(storage::markWizardFinished(env.services->preferences()));
    test::waitForQuietServices(*env.services);
    test::endServices(env.services);
    env.start();
    EXPECT_EQ(ui::chooseFirstScreen(env.facts, false), ui::FirstScreen::MainWindow);
}

} // namespace
