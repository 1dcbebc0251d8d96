// SPDX-License-Identifier: MIT
#include "settings_test_support.h"

#include "../controls/ui_test_support.h"

#include <startup/startup_test_support.h>

#include <fakes/fake_chat_servers.h>
#include <fakes/fake_zotero_server.h>

#include <ui/authoring/elided_text_label.h>
#include <ui/authoring/prompt_editor_dialog.h>
#include <ui/authoring/prompt_library_panel.h>
#include <ui/authoring/prompt_row.h>
#include <ui/authoring/prompt_row_list.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/themed_button.h>
#include <ui/frame/page_stack.h>
#include <ui/frame/root_window.h>
#include <ui/main/default_screen_factory.h>
#include <ui/settings/credentials_button.h>
#include <ui/settings/general_settings_tab.h>
#include <ui/settings/model_row.h>
#include <ui/settings/model_selection_panel.h>
#include <ui/settings/settings_dialog.h>
#include <ui/settings/settings_tab_button.h>
#include <ui/settings/theme_segmented_control.h>
#include <ui/state/app_context.h>
#include <ui/theme/application_theme.h>
#include <ui/theme/fonts.h>
#include <ui/theme/theme_state.h>

#include <ai/ai_service.h>
#include <ai/custom_prompt.h>
#include <ai/prompts_provider.h>
#include <storage/preferences_store.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::ui;
using test::ChatProvider;
using test::FakeChatServer;

namespace {

struct CloudKey {
    ChatProvider provider;
    QString key;
    QString model;
};

const std::vector<CloudKey> &cloudKeys()
{
    static const std::vector<CloudKey> keys{
        {ChatProvider::OpenAI, QStringLiteral("sk-openai-0123456789abcdef"), QStringLiteral("gpt-4o-mini")},
        {ChatProvider::Claude, QStringLiteral("sk-ant-0123456789abcdefghij"),
         QStringLiteral("claude-3-5-haiku-latest")},
        {ChatProvider::Gemini, QStringLiteral("gemini-key-0123456789"), QStringLiteral("gemini-2.0-flash")},
        {ChatProvider::Groq, QStringLiteral("gsk_0123456789abcdefghij"), QStringLiteral("llama-3.1-8b-instant")},
    };
    return keys;
}

// The whole program over a signed-in workspace: the Zotero API and every chat
// provider are loopback fakes, and a restart makes new services on the same
// folders.
class SettingsRoundTrip : public ::testing::Test {
protected:
    SettingsRoundTrip()
    {
        for (const CloudKey &cloud : cloudKeys())
            clouds.push_back(std::make_unique<FakeChatServer>(cloud.provider, cloud.key));
        home.resolver.setOnline(true);
        using Row = std::array<QString, 3>;
        const QString s = QStringLiteral("string");
        home.seedPreferences(
            {Row{QStringLiteral("api"), QString::fromLatin1(test::FakeZoteroServer::kApiKey), s},
             Row{QStringLiteral("userId"), QString::fromLatin1(test::FakeZoteroServer::kUserId), s},
             Row{QStringLiteral("embedding-provider"), QStringLiteral("OpenAI"), s},
             Row{QStringLiteral("embedding-model"), QStringLiteral("text-embedding-3-small"), s},
             Row{QStringLiteral("embedding-api-key"), QStringLiteral("emb-key"), s},
             Row{QStringLiteral("wizard_finished"), QStringLiteral("true"), QStringLiteral("boolean")},
             // The prompt library moves prompts to the default
             // model, the Models tab to the first ticked one:
             // here they are the same.
             Row{QStringLiteral("default_model"), QStringLiteral("gpt-4o-mini"), s},
             Row{QStringLiteral("custom_prompts"),
                 QStringLiteral(R"([{"title":"Summarize","description":"d","instructions":"Summarize",)"
                                R"("model":"gpt-4o","includeNotes":true,"includeHighlights":false,)"
                                R"("includeAbstract":true,"includeFullPdf":false}])"),
                 s}});
        home.makeVectorsDatabase();
    }

    ~SettingsRoundTrip() override { stop(); }

    startup::AppServicesOptions options()
    {
        startup::AppServicesOptions options = home.options();
        const platform::DeploymentSettings hosts = zotero.settings();
        options.deployment.zoteroApiBase = hosts.zoteroApiBase;
        options.deployment.zoteroWebBase = hosts.zoteroWebBase;
        options.deployment.openAiBase = clouds[0]->baseUrl().toString();
        options.deployment.anthropicBase = clouds[1]->baseUrl().toString();
        options.deployment.geminiBase = clouds[2]->baseUrl().toString();
        options.deployment.groqBase = clouds[3]->baseUrl().toString();
        return options;
    }

    void startProgram()
    {
        services = std::make_unique<startup::AppServices>(options());
        const StartFacts facts = test::run(services->start());
        // A new process: its own screens.
        factory = std::make_unique<DefaultScreenFactory>();
        window = std::make_unique<RootWindow>(services->context(), *factory);
        services->attachWindow(*window);
        window->resize(1280, 800);
        window->show();
        window->start(facts);
        ASSERT_TRUE(test::waitUntil([&] { return window->pages()->topRoute() == QStringLiteral("/home"); }));
    }

    void stop()
    {
        window.reset();
        factory.reset();
        if (services)
            test::waitForQuietServices(*services);
        test::endServices(services);
    }

    SettingsDialog *openFromMenu()
    {
        QAction *settings = nullptr;
        for (QAction *menu : window->menuBar()->actions()) {
            if (!menu->menu())
                continue;
            for (QAction *entry : menu->menu()->actions()) {
                if (entry->text() == QStringLiteral("Settings"))
                    settings = entry;
            }
        }
        EXPECT_NE(settings, nullptr);
        if (!settings)
            return nullptr;
        settings->trigger();
        SettingsDialog *dialog = nullptr;
        test::waitUntil([&] { return (dialog = window->findChild<SettingsDialog *>()) != nullptr; });
        return dialog;
    }

    ConfirmDialog *waitForConfirm()
    {
        ConfirmDialog *dialog = nullptr;
        test::waitUntil([&] { return (dialog = test::settings::openConfirmDialog(*window)) != nullptr; });
        return dialog;
    }

    // With a key of the wrong form first: the dialog stays with what is
    // wrong and nothing is configured; then the text, typed over it.
    void enterCredentials(ModelSelectionPanel *panel, const QString &provider, const QString &text,
                          const std::optional<QString> &wrongFirst = std::nullopt)
    {
        QTest::mouseClick(panel->credentialsButton(provider), Qt::LeftButton);
        ConfirmDialog *dialog = waitForConfirm();
        ASSERT_NE(dialog, nullptr);
        auto *field = dialog->findChild<LabeledTextField *>(QStringLiteral("credentialsField"));
        if (wrongFirst) {
            QTest::keyClicks(field->lineEdit(), *wrongFirst);
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            EXPECT_FALSE(dialog->isFinished());
            EXPECT_TRUE(field->errorText().has_value());
            EXPECT_FALSE(panel->isConfigured(provider)) << "a key of the wrong form";
        }
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        EXPECT_EQ(field->text(), text);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->isFinished(); }));
    }

    std::optional<QString> stored(const QString &key) { return test::run(services->preferences().getString(key)); }
    QStringList storedList(const QString &key) { return test::run(services->preferences().getStringList(key)); }

    test::StartupHome home;
    test::FakeZoteroServer zotero;
    std::vector<std::unique_ptr<FakeChatServer>> clouds;
    FakeChatServer local{ChatProvider::Local};
    std::unique_ptr<DefaultScreenFactory> factory;
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<RootWindow> window;
};

TEST_F(SettingsRoundTrip, EveryChangeMadeInTheDialogIsThereAfterARestart)
{
    startProgram();
    SettingsDialog *dialog = openFromMenu();
    ASSERT_NE(dialog, nullptr);

    // General: the dark theme and a batch size of 8.
    auto *general = dialog->findChild<GeneralSettingsTab *>();
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !general->defaultModel().isEmpty(); }));
    ThemeSegmentedControl *theme = general->themeControl();
    QTest::mouseClick(theme->segment(ThemeMode::dark), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return theme->mode() == ThemeMode::dark; }));
    general->batchSizeField()->selectAll();
    QTest::keyClicks(general->batchSizeField(), QStringLiteral("8"));

    // Models: a key for each cloud provider, each tried against its fake.
    QTest::mouseClick(dialog->tabButton(kModelsTab), Qt::LeftButton);
    auto *panel = dialog->findChild<ModelSelectionPanel *>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel->isLoaded(); }));
    AppContext &context = services->context();
    for (std::size_t i = 0; i < cloudKeys().size(); ++i) {
        const CloudKey &cloud = cloudKeys()[i];
        const QString provider = test::chatProviderName(cloud.provider);
        SCOPED_TRACE(provider.toStdString());
        enterCredentials(panel, provider, cloud.key, cloud.key.left(10));
        EXPECT_FALSE(test::settings::openConfirmDialog(*window)) << "the dialog closed";
        ASSERT_TRUE(test::waitUntil([&] { return panel->isConfigured(provider); }));
        const QString slot = provider.toLower() + QStringLiteral("_api_key");
        ASSERT_TRUE(test::waitUntil([&] { return stored(slot) == cloud.key; }));
        EXPECT_EQ(test::run(context.ai.sendPrompt(cloud.model, QStringLiteral("Hello"), provider)),
                  FakeChatServer::kDefaultReply)
            << "the stored key is the one the provider takes";
        QTest::mouseClick(panel->row(cloud.model), Qt::LeftButton);
    }

    // The local server, and its first model ticked.
    bool localSaved = false;
    QObject::connect(panel, &ModelSelectionPanel::localServerSaved, panel, [&] { localSaved = true; });
    enterCredentials(panel, QStringLiteral("Local"), local.baseUrl().toString());
    ASSERT_TRUE(test::waitUntil([&] { return localSaved; }));
    ASSERT_EQ(panel->modelsOf(QStringLiteral("Local")), (QStringList{"llama3.2:3b", "qwen2.5:7b"}));
    QTest::mouseClick(panel->row(QStringLiteral("qwen2.5:7b")), Qt::LeftButton);
    const QStringList ticked{"gpt-4o-mini", "claude-3-5-haiku-latest", "gemini-2.0-flash", "llama-3.1-8b-instant",
                             "qwen2.5:7b"};
    EXPECT_EQ(panel->tickedModels(), ticked);
    ASSERT_TRUE(test::waitUntil([&] { return storedList(QStringLiteral("selected_models")) == ticked; }));
    EXPECT_EQ(test::run(context.ai.sendPrompt(QStringLiteral("qwen2.5:7b"), QStringLiteral("Hello"),
                                              QStringLiteral("Local"))),
              FakeChatServer::kDefaultReply);

    // Prompts: the stored prompt's title changed in the editor.
    QTest::mouseClick(dialog->tabButton(kPromptsTab), Qt::LeftButton);
    auto *library = dialog->findChild<PromptLibraryPanel *>();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return library->rows()->rowCount() == 1; }));
    QTest::mouseClick(library->rows()->row(0)->titleLabel(), Qt::LeftButton);
    ConfirmDialog *editor = waitForConfirm();
    ASSERT_NE(editor, nullptr);
    auto *form = editor->findChild<PromptEditorForm *>();
    ASSERT_NE(form, nullptr);
    form->titleField()->lineEdit()->selectAll();
    QTest::keyClicks(form->titleField()->lineEdit(), QStringLiteral("Critique the methods"));
    QTest::mouseClick(editor->confirmButton(), Qt::LeftButton, {}, editor->confirmButton()->rect().center());
    // The library follows the ticks once they have settled, edit or not.
    ASSERT_TRUE(test::waitUntil([&] {
        return !context.prompts.prompts().isEmpty() &&
               context.prompts.prompts().front().title() == QStringLiteral("Critique the methods") &&
               context.prompts.prompts().front().model() == QStringLiteral("gpt-4o-mini");
    }));

    dialog->dismiss();
    ASSERT_TRUE(dialog->isFinished());
    const QString file = QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"));
    stop();

    QFile database(file);
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray bytes = database.readAll();
    for (const CloudKey &cloud : cloudKeys())
        EXPECT_FALSE(bytes.contains(cloud.key.toUtf8())) << "no key is kept in the clear";

    startProgram();
    EXPECT_EQ(services->theme().themeMode(), ThemeMode::dark);
    EXPECT_EQ(services->context().ai.storedBatchSize(), 8);
    for (const CloudKey &cloud : cloudKeys())
        EXPECT_EQ(stored(test::chatProviderName(cloud.provider).toLower() + QStringLiteral("_api_key")), cloud.key);
    EXPECT_EQ(stored(QStringLiteral("local_api_url")), local.baseUrl().toString());
    EXPECT_EQ(storedList(QStringLiteral("local_models")), (QStringList{"llama3.2:3b", "qwen2.5:7b"}));

    dialog = openFromMenu();
    ASSERT_NE(dialog, nullptr);
    // Every tab's body is made as the dialog opens, unvisited ones included.
    ASSERT_TRUE(test::waitUntil([&] {
        general = dialog->findChild<GeneralSettingsTab *>();
        panel = dialog->findChild<ModelSelectionPanel *>();
        library = dialog->findChild<PromptLibraryPanel *>();
        return general && panel && library && panel->isLoaded() && library->rows()->rowCount() == 1;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return general->themeControl()->mode() == ThemeMode::dark; }));
    EXPECT_EQ(general->batchSizeField()->text(), QStringLiteral("8"));
    for (const char *provider : {"OpenAI", "Claude", "Gemini", "Groq", "Local"})
        EXPECT_TRUE(panel->isConfigured(QString::fromLatin1(provider))) << provider;
    EXPECT_EQ(panel->tickedModels(), ticked);
    const ai::CustomPrompt &prompt = services->context().prompts.prompts().front();
    EXPECT_EQ(prompt.title(), QStringLiteral("Critique the methods"));
    EXPECT_EQ(prompt.model(), QStringLiteral("gpt-4o-mini")) << "moved off the unticked gpt-4o";
    dialog->dismiss();
    test::run(services->theme().setThemeMode(ThemeMode::system));
}

} // namespace

namespace {

class SettingsTabsOnScreen : public ::testing::TestWithParam<ThemeMode> {};

// Every tab of the dialog as the program makes it, with a Claude key, a local
// server with its models and two prompts stored.
TEST_P(SettingsTabsOnScreen, EveryTab)
{
    FakeChatServer local{ChatProvider::Local};
    test::StartupHome home;
    home.resolver.setOnline(true);
    using Row = std::array<QString, 3>;
    const QString s = QStringLiteral("string");
    const QString address = local.baseUrl().toString();
    home.seedPreferences(
        {Row{QStringLiteral("claude_api_key"), QStringLiteral("sk-ant-0123456789abcdefghij"), s},
         Row{QStringLiteral("local_api_url"), address, s}, Row{QStringLiteral("local_api_key"), address, s},
         Row{QStringLiteral("local_models"), QStringLiteral("[llama3.2:3b, qwen2.5:7b]"),
             QStringLiteral("string_list")},
         Row{QStringLiteral("selected_models"), QStringLiteral("[claude-3-5-haiku-latest, qwen2.5:7b]"),
             QStringLiteral("string_list")},
         Row{QStringLiteral("custom_prompts"),
             QStringLiteral(R"([{"title":"Summarize key findings","description":"As bullets","instructions":"S",)"
                            R"("model":"claude-3-5-haiku-latest","includeNotes":true,"includeHighlights":false,)"
                            R"("includeAbstract":true,"includeFullPdf":false},{"title":"Critique the methods",)"
                            R"("description":"","instructions":"C","model":"qwen2.5:7b","includeNotes":false,)"
                            R"("includeHighlights":true,"includeAbstract":false,"includeFullPdf":true}])"),
             s}});
    home.makeVectorsDatabase();
    auto services = std::make_unique<startup::AppServices>(home.options());
    test::run(services->start());
    test::run(services->theme().setThemeMode(GetParam()));
    setCurrentThemeState(&services->theme());
    applyApplicationTheme(*qApp);
    loadBundledFonts();
    {
        test::settings::SettingsOverWindow over;
        QMainWindow &host = over.host;
        SettingsDialog *dialog = over.open(services->context(), kGeneralTab);
        ASSERT_NE(dialog, nullptr);
        ModelSelectionPanel *panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            panel = dialog->findChild<ModelSelectionPanel *>();
            auto *general = dialog->findChild<GeneralSettingsTab *>();
            auto *library = dialog->findChild<PromptLibraryPanel *>();
            return panel && general && library && panel->isLoaded() &&
                   !general->instructionsField()->text().isEmpty() && library->rows()->rowCount() == 2;
        }));
        const char *names[] = {"general", "prompts", "models", "embeddings", "database", "about"};
        for (int tab = 0; tab < kSettingsTabCount; ++tab) {
            QTest::mouseClick(dialog->tabButton(tab), Qt::LeftButton);
            test::settle();
            test::expectScreenReads(&host,
                                    QStringLiteral("settings_tab_%1_%2")
                                        .arg(QLatin1String(names[tab]), QLatin1String(test::themeName(GetParam()))));
        }
        // The end of the Models tab with the local server's models.
        QTest::mouseClick(dialog->tabButton(kModelsTab), Qt::LeftButton);
        QScrollBar *bar = panel->findChild<QScrollArea *>()->verticalScrollBar();
        bar->setValue(bar->maximum());
        test::settle();
        test::expectScreenReads(
            &host, QStringLiteral("settings_tab_models_local_%1").arg(QLatin1String(test::themeName(GetParam()))));
        bar->setValue(0);
        // The key dialog over the Models tab.
        QTest::mouseClick(panel->credentialsButton(QStringLiteral("OpenAI")), Qt::LeftButton);
        ConfirmDialog *keyDialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (keyDialog = test::settings::openConfirmDialog(host)) != nullptr; }));
        test::settle();
        test::expectScreenReads(
            &host, QStringLiteral("settings_key_dialog_%1").arg(QLatin1String(test::themeName(GetParam()))));
        QTest::mouseClick(keyDialog->cancelButton(), Qt::LeftButton);
        dialog->dismiss();
        test::processEvents();
    }
    test::waitForQuietServices(*services);
    test::run(services->theme().setThemeMode(ThemeMode::system));
    setCurrentThemeState(nullptr);
    applyApplicationTheme(*qApp);
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsTabsOnScreen, ::testing::Values(ThemeMode::light, ThemeMode::dark),
                         [](const auto &info) { return std::string(test::themeName(info.param)); });

} // namespace
