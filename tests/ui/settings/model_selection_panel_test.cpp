// SPDX-License-Identifier: MIT
#include "settings_test_support.h"

#include "../controls/ui_test_support.h"

#include <startup/startup_test_support.h>

#include <fakes/fake_chat_servers.h>

#include <ui/controls/confirm_dialog.h>
#include <ui/controls/labeled_text_field.h>
#include <ui/controls/model_selector.h>
#include <ui/controls/model_selector_model.h>
#include <ui/controls/themed_button.h>
#include <ui/settings/credentials_button.h>
#include <ui/settings/model_row.h>
#include <ui/settings/model_selection_panel.h>
#include <ui/state/app_context.h>

#include <ai/chat_model_catalogue.h>
#include <ai/custom_prompt.h>
#include <ai/prompts_provider.h>
#include <storage/preferences_store.h>

#include <platform/debug_log.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <ai/api_key_format.h>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::ui;

namespace {

using Rows = std::vector<std::array<QString, 3>>;
const QString kString = QStringLiteral("string");
const QString kList = QStringLiteral("string_list");
const QString kClaudeKey = QStringLiteral("sk-ant-0123456789abcdefghij");

// The panel over real services on a temporary workspace, in a shown window
// so that its dialogs can open.
class ModelPanelTest : public ::testing::Test {
protected:
    void open(const Rows &rows)
    {
        home.resolver.setOnline(true);
        home.seedPreferences(rows);
        home.makeVectorsDatabase();
        services = std::make_unique<startup::AppServices>(home.options());
        test::run(services->start());
        reopen();
    }

    void reopen()
    {
        window = std::make_unique<QMainWindow>();
        window->resize(900, 700);
        panel = new ModelSelectionPanel(context());
        window->setCentralWidget(panel);
        window->show();
        ASSERT_TRUE(test::waitUntil([&] { return panel->isLoaded(); }));
    }

    void TearDown() override
    {
        window.reset();
        if (services)
            test::waitForQuietServices(*services);
        test::endServices(services);
    }

    AppContext &context() { return services->context(); }
    std::optional<QString> stored(const QString &key) { return test::run(services->preferences().getString(key)); }
    QStringList storedList(const QString &key) { return test::run(services->preferences().getStringList(key)); }

    // Opens the provider's dialog, types the text and answers with Save.
    void enter(const QString &provider, const QString &text)
    {
        QTest::mouseClick(panel->credentialsButton(provider), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = test::settings::openConfirmDialog(*window)) != nullptr; }));
        auto *field = dialog->findChild<LabeledTextField *>(QStringLiteral("credentialsField"));
        ASSERT_NE(field, nullptr);
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->isFinished(); }));
    }

    // Saves the local address through the dialog and waits for the outcome.
    void saveLocal(const QString &address)
    {
        bool saved = false;
        QObject::connect(panel, &ModelSelectionPanel::localServerSaved, panel, [&saved] { saved = true; });
        enter(QStringLiteral("Local"), address);
        ASSERT_TRUE(test::waitUntil([&] { return saved; }));
    }

    void tap(const QString &model)
    {
        bool saved = false;
        QObject::connect(panel, &ModelSelectionPanel::selectionSaved, panel, [&saved] { saved = true; });
        ModelRow *row = panel->row(model);
        ASSERT_NE(row, nullptr) << model.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
        ASSERT_TRUE(test::waitUntil([&] { return saved || !context().prompts.isLoaded(); }));
        test::run(services->preferences().getString(QStringLiteral("selected_models")));
    }

    test::StartupHome home;
    std::unique_ptr<startup::AppServices> services;
    std::unique_ptr<QMainWindow> window;
    ModelSelectionPanel *panel = nullptr;
};

TEST_F(ModelPanelTest, ModelsOfProvidersWithoutAValidKeyAreFadedAndDroppedAtTheNextTick)
{
    open({{QStringLiteral("claude_api_key"), kClaudeKey, kString},
          {QStringLiteral("openai_api_key"), QStringLiteral("not-a-key"), kString},
          {QStringLiteral("selected_models"), QStringLiteral("[gpt-4o, claude-3-5-haiku-latest]"), kList}});
    EXPECT_TRUE(panel->isConfigured(QStringLiteral("Claude")));
    EXPECT_FALSE(panel->isConfigured(QStringLiteral("OpenAI")));
    EXPECT_FALSE(panel->row(QStringLiteral("gpt-4o"))->isActive());
    EXPECT_FALSE(panel->isTicked(QStringLiteral("gpt-4o"))) << "a stored model of a provider without a key";
    EXPECT_TRUE(panel->isTicked(QStringLiteral("claude-3-5-haiku-latest")));
    EXPECT_EQ(panel->credentialsButton(QStringLiteral("OpenAI"))->text(), QStringLiteral("Add API Key"));
    EXPECT_EQ(panel->credentialsButton(QStringLiteral("Claude"))->text(), QStringLiteral("Edit Key"));
    EXPECT_EQ(panel->credentialsButton(QStringLiteral("Local"))->text(), QStringLiteral("Add URL"));

    // A tap on a faded row does nothing.
    QTest::mouseClick(panel->row(QStringLiteral("gpt-4o")), Qt::LeftButton);
    test::processEvents();
    EXPECT_FALSE(panel->isTicked(QStringLiteral("gpt-4o")));

    test::run(context().prompts.loadPrompts());
    const QString other = ai::ChatModelCatalogue::modelsOf(QStringLiteral("Claude")).value(0);
    tap(other);
    EXPECT_EQ(storedList(QStringLiteral("selected_models")),
              (QStringList{other, QStringLiteral("claude-3-5-haiku-latest")}))
        << "catalogue order, and gpt-4o is gone";
}

struct KeyCase {
    const char *provider;
    QString refused;
    QString accepted;
};

TEST_F(ModelPanelTest, AKeyOfTheWrongFormKeepsTheDialogWithWhatIsWrongAndAGoodOneIsStoredProtected)
{
    open({});
    const std::vector<KeyCase> cases{
        {"OpenAI", QStringLiteral("pk-0123456789abcdefghijkl"), QStringLiteral("sk-openai-0123456789abcdef")},
        {"Claude", QStringLiteral("sk-ant-short"), kClaudeKey},
        {"Gemini", QStringLiteral("0123456789abcdefghi"), QStringLiteral("0123456789abcdefghij")},
        {"Groq", QStringLiteral("sk-0123456789abcdefghijkl"), QStringLiteral("gsk_0123456789abcdefghij")},
    };
    const QString file = QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"));
    for (const KeyCase &c : cases) {
        const QString provider = QString::fromLatin1(c.provider);
        SCOPED_TRACE(c.provider);
        const QString key = provider.toLower() + QStringLiteral("_api_key");
        const QString firstModel = ai::ChatModelCatalogue::modelsOf(provider).value(0);

        QTest::mouseClick(panel->credentialsButton(provider), Qt::LeftButton);
        ConfirmDialog *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = test::settings::openConfirmDialog(*window)) != nullptr; }));
        auto *field = dialog->findChild<LabeledTextField *>(QStringLiteral("credentialsField"));
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field->lineEdit(), c.refused);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The dialog stays, saying what is wrong; nothing is stored.
        EXPECT_FALSE(dialog->isFinished());
        ASSERT_TRUE(field->errorText().has_value());
        EXPECT_EQ(field->errorText(), ai::apiKeyFormatProblem(provider, c.refused));
        EXPECT_TRUE(field->errorLabel()->isVisible());
        EXPECT_TRUE(field->errorText()->contains(provider));
        // The dialog grows with the message: it and the link below stay in view.
        auto *link = dialog->findChild<QPushButton *>(QStringLiteral("apiKeyPageLink"));
        EXPECT_TRUE(test::waitUntil([&] {
            return (!link || test::shownWhole(dialog, link)) && test::shownWhole(dialog, field->errorLabel()) &&
                   test::shownWhole(dialog, dialog->confirmButton());
        }));
        EXPECT_FALSE(stored(key).has_value());
        EXPECT_FALSE(panel->isConfigured(provider));
        EXPECT_FALSE(panel->row(firstModel)->isActive());

        // Typing takes the message away; the right key closes the dialog.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), c.accepted);
        EXPECT_FALSE(field->errorText().has_value());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return dialog->isFinished(); }));
        ASSERT_TRUE(test::waitUntil([&] { return stored(key) == c.accepted; }));
        EXPECT_TRUE(panel->isConfigured(provider));
        EXPECT_TRUE(panel->row(firstModel)->isActive());
        EXPECT_FALSE(panel->isTicked(firstModel)) << "a new key ticks nothing";
        EXPECT_EQ(panel->credentialsButton(provider)->text(), QStringLiteral("Edit Key"));

        QFile database(file);
        ASSERT_TRUE(database.open(QIODevice::ReadOnly));
        EXPECT_FALSE(database.readAll().contains(c.accepted.toUtf8())) << "the key is kept protected";
    }

    // The dialog never shows the stored key.
    QTest::mouseClick(panel->credentialsButton(QStringLiteral("Claude")), Qt::LeftButton);
    ConfirmDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = test::settings::openConfirmDialog(*window)) != nullptr; }));
    auto *field = dialog->findChild<LabeledTextField *>(QStringLiteral("credentialsField"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_NE(dialog->findChild<QPushButton *>(QStringLiteral("apiKeyPageLink")), nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isFinished(); }));
    EXPECT_EQ(stored(QStringLiteral("claude_api_key")), kClaudeKey);
}

TEST_F(ModelPanelTest, UntickingMovesEveryLoadedPromptAndOpenSelectorsFollow)
{
    const QString haiku = QStringLiteral("claude-3-5-haiku-latest");
    const QString gpt = QStringLiteral("gpt-4o");
    open({{QStringLiteral("claude_api_key"), kClaudeKey, kString},
          {QStringLiteral("openai_api_key"), QStringLiteral("sk-openai-0123456789abcdef"), kString},
          {QStringLiteral("selected_models"), QStringLiteral("[gpt-4o, claude-3-5-haiku-latest]"), kList}});
    test::run(context().prompts.loadPrompts());
    test::run(context().prompts.savePrompts({ai::CustomPrompt(QStringLiteral("A"), QStringLiteral("a"), gpt),
                                             ai::CustomPrompt(QStringLiteral("B"), QStringLiteral("b"), haiku),
                                             ai::CustomPrompt(QStringLiteral("C"), QStringLiteral("c"), QString())}));
    auto *selector = new ModelSelector(context().ai, gpt, [](const QString &) {});
    selector->setParent(window.get());
    selector->show();
    ASSERT_TRUE(test::waitUntil([&] { return selector->model().models().size() == 2; }));

    auto models = [&] {
        QStringList out;
        for (const ai::CustomPrompt &prompt : context().prompts.prompts())
            out.push_back(prompt.model());
        return out;
    };
    tap(gpt);
    EXPECT_EQ(storedList(QStringLiteral("selected_models")), QStringList{haiku});
    EXPECT_EQ(models(), (QStringList{haiku, haiku, haiku}));
    ASSERT_TRUE(test::waitUntil([&] { return selector->model().models() == QStringList{haiku}; }));

    tap(haiku);
    EXPECT_EQ(storedList(QStringLiteral("selected_models")), QStringList{QString()}) << "stored as []";
    EXPECT_EQ(models(), (QStringList{QString(), QString(), QString()}));
    EXPECT_TRUE(test::waitUntil([&] { return selector->model().models().isEmpty(); }))
        << "an empty stored list offers no empty model";
}

class LocalServerTest : public ModelPanelTest {
protected:
    test::FakeChatServer local{test::ChatProvider::Local};
    QString address() const { return local.baseUrl().toString() + QStringLiteral("/"); }
};

TEST_F(LocalServerTest, AnAddressWithASlashAsksForItsModelsAndShowsThemUnticked)
{
    open({});
    local.setLocalModels(nlohmann::ordered_json::array({"llama3", "embedx", "text-Embedding-3", 42, nullptr}));
    saveLocal(address());
    ASSERT_EQ(local.requestCount(), 1);
    EXPECT_EQ(local.lastRequest()->path, QStringLiteral("/v1/models"));
    EXPECT_FALSE(local.lastRequest()->header("Authorization").has_value());
    EXPECT_EQ(stored(QStringLiteral("local_api_url")), address());
    ASSERT_TRUE(test::waitUntil([&] { return stored(QStringLiteral("local_api_key")) == address(); }));
    const QStringList ids{QStringLiteral("llama3"), QStringLiteral("embedx"), QStringLiteral("42")};
    EXPECT_EQ(storedList(QStringLiteral("local_models")), ids);
    EXPECT_EQ(panel->modelsOf(QStringLiteral("Local")), ids);
    EXPECT_TRUE(panel->isConfigured(QStringLiteral("Local")));
    EXPECT_EQ(panel->credentialsButton(QStringLiteral("Local"))->text(), QStringLiteral("Edit URL"));
    EXPECT_FALSE(panel->isTicked(QStringLiteral("llama3")));

    test::run(context().prompts.loadPrompts());
    tap(QStringLiteral("42"));
    EXPECT_EQ(storedList(QStringLiteral("selected_models")), QStringList{QStringLiteral("42")});

    // Saving again replaces the old local models, ticks included.
    local.setLocalModels(nlohmann::ordered_json::array({"qwen2.5:7b"}));
    saveLocal(address());
    EXPECT_EQ(storedList(QStringLiteral("selected_models")), QStringList{QString()}) << "stored as []";
    EXPECT_EQ(panel->modelsOf(QStringLiteral("Local")), QStringList{QStringLiteral("qwen2.5:7b")});
    EXPECT_EQ(panel->row(QStringLiteral("42")), nullptr);
}

TEST_F(LocalServerTest, AServerWithHundredsOfModelsGivesARowForEach)
{
    open({});
    nlohmann::ordered_json ids = nlohmann::ordered_json::array();
    for (int i = 0; i < 400; ++i)
        ids.push_back("model-" + std::to_string(i));
    local.setLocalModels(ids);
    saveLocal(address());
    EXPECT_EQ(panel->modelsOf(QStringLiteral("Local")).size(), 400);
    EXPECT_EQ(storedList(QStringLiteral("local_models")).size(), 400);
    EXPECT_TRUE(panel->isConfigured(QStringLiteral("Local")));
}

struct LocalFailure {
    const char *name;
    std::function<void(test::FakeChatServer &)> script;
    // The address to save; empty means the fake's own.
    std::function<QString(const test::FakeChatServer &)> address;
    bool asked;
    // A list without chat models is an answer, not a failure.
    bool logged = true;
};

TEST_F(LocalServerTest, AnAnswerWithoutUsableModelsLeavesLocalUnsetAndLogsTheFailure)
{
    open({{QStringLiteral("local_models"), QStringLiteral("[old-model]"), kList}});
    auto own = [](const test::FakeChatServer &server) { return server.baseUrl().toString(); };
    const std::vector<LocalFailure> cases{
        {"only embedding models",
         [](test::FakeChatServer &s) {
             s.setLocalModels(nlohmann::ordered_json::array({"A-EMBEDDING-1", "text-Embedding-x"}));
         },
         own, true, false},
        {"status 500",
         [](test::FakeChatServer &s) {
             s.http().enqueue("GET", QStringLiteral("/v1/models"), test::FakeResponse::json(500, {{"error", "x"}}));
         },
         own, true},
        {"an HTML page",
         [](test::FakeChatServer &s) {
             s.http().enqueue("GET", QStringLiteral("/v1/models"),
                              test::FakeResponse::text(200, test::FakeChatServer::gatewayPage(), "text/html"));
         },
         own, true},
        {"data not a list",
         [](test::FakeChatServer &s) {
             s.http().enqueue("GET", QStringLiteral("/v1/models"), test::FakeResponse::json(200, {{"data", "x"}}));
         },
         own, true},
        {"a dropped connection",
         [](test::FakeChatServer &s) {
             // The network layer tries a dropped GET once more by itself.
             for (int i = 0; i < 2; ++i)
                 s.http().enqueue("GET", QStringLiteral("/v1/models"), test::FakeResponse::dropped());
         },
         own, true},
        {"a closed port", [](test::FakeChatServer &) {},
         [](const test::FakeChatServer &) { return QStringLiteral("http://127.0.0.1:9"); }, false},
        {"credentials in the address", [](test::FakeChatServer &) {},
         [](const test::FakeChatServer &s) {
             return QStringLiteral("http://user:secret@127.0.0.1:%1").arg(s.baseUrl().port());
         },
         false},
        {"not a web address", [](test::FakeChatServer &) {},
         [](const test::FakeChatServer &) { return QStringLiteral("file:///etc/passwd"); }, false},
    };
    for (const LocalFailure &c : cases) {
        SCOPED_TRACE(c.name);
        c.script(local);
        const int before = local.requestCount();
        platform::DebugLogCapture log;
        saveLocal(c.address(local));
        if (c.asked)
            EXPECT_GE(local.requestCount() - before, 1);
        else
            EXPECT_EQ(local.requestCount(), before);
        EXPECT_FALSE(panel->isConfigured(QStringLiteral("Local")));
        EXPECT_TRUE(panel->modelsOf(QStringLiteral("Local")).isEmpty());
        EXPECT_EQ(storedList(QStringLiteral("local_models")), QStringList{QStringLiteral("old-model")});
        EXPECT_EQ(log.count(QStringLiteral("Error fetching models: ")), c.logged ? 1 : 0);
        EXPECT_FALSE(log.contains(QStringLiteral("secret")));
    }
    EXPECT_NE(stored(QStringLiteral("local_api_url")), QStringLiteral("file:///etc/passwd"))
        << "an address that is not asked is not kept";
}

TEST_F(LocalServerTest, AnEmptyAddressUnsetsLocalButKeepsWhatIsStored)
{
    open({{QStringLiteral("local_api_url"), QStringLiteral("http://127.0.0.1:9"), kString},
          {QStringLiteral("local_api_key"), QStringLiteral("http://127.0.0.1:9"), kString},
          {QStringLiteral("local_models"), QStringLiteral("[llama3, qwen]"), kList},
          {QStringLiteral("selected_models"), QStringLiteral("[llama3, qwen]"), kList}});
    EXPECT_TRUE(panel->isConfigured(QStringLiteral("Local")));
    EXPECT_TRUE(panel->isTicked(QStringLiteral("qwen")));

    // The dialog starts from the stored address.
    QTest::mouseClick(panel->credentialsButton(QStringLiteral("Local")), Qt::LeftButton);
    ConfirmDialog *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = test::settings::openConfirmDialog(*window)) != nullptr; }));
    EXPECT_EQ(dialog->findChild<LabeledTextField *>(QStringLiteral("credentialsField"))->text(),
              QStringLiteral("http://127.0.0.1:9"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isFinished(); }));

    saveLocal(QStringLiteral("   "));
    EXPECT_EQ(local.requestCount(), 0);
    EXPECT_FALSE(panel->isConfigured(QStringLiteral("Local")));
    EXPECT_EQ(storedList(QStringLiteral("selected_models")), QStringList{QString()});
    EXPECT_EQ(storedList(QStringLiteral("local_models")),
              (QStringList{QStringLiteral("llama3"), QStringLiteral("qwen")}));
    EXPECT_EQ(stored(QStringLiteral("local_api_url")), QStringLiteral("http://127.0.0.1:9"));

    reopen();
    EXPECT_TRUE(panel->isConfigured(QStringLiteral("Local")));
    EXPECT_EQ(panel->modelsOf(QStringLiteral("Local")),
              (QStringList{QStringLiteral("llama3"), QStringLiteral("qwen")}));
    EXPECT_FALSE(panel->isTicked(QStringLiteral("llama3")));
}

} // namespace
