// SPDX-License-Identifier: MIT
#include "preferences_fixture.h"

#include <ai/api_key_format.h>
#include <ai/chat_model_catalogue.h>
#include <ai/model_selection.h>
#include <ai/selected_models_debouncer.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace folvia;
using namespace std::chrono_literals;

namespace {

const QString kSelected = QStringLiteral("selected_models");
const QString kLocal = QStringLiteral("local_models");
const QString kListTag = QStringLiteral("string_list");

QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result.push_back(QString::fromUtf8(name));
    return result;
}

TEST(ChatModelCatalogueTest, ProvidersAndModelsInTableOrder)
{
    EXPECT_EQ(ai::ChatModelCatalogue::providers(), names({"OpenAI", "Claude", "Gemini", "Groq", "Local"}));
    EXPECT_EQ(ai::ChatModelCatalogue::modelsOf(QStringLiteral("OpenAI")), names({"gpt-4o", "gpt-4o-mini", "o1-mini"}));
    std::vector<qsizetype> counts;
    for (const auto &entry : ai::ChatModelCatalogue::modelsByProvider())
        counts.push_back(static_cast<qsizetype>(entry.models.size()));
    EXPECT_EQ(counts, (std::vector<qsizetype>{3, 5, 8, 11, 0}));
    EXPECT_TRUE(ai::ChatModelCatalogue::modelsOf(QStringLiteral("openai")).isEmpty());
}

TEST(ChatModelCatalogueTest, ProviderOfModel)
{
    const std::vector<std::pair<const char *, const char *>> cases{
        {"gpt-4o", "OpenAI"},
        {"o1-mini", "OpenAI"},
        {"claude-3-haiku-20240307", "Claude"},
        {"gemini-2.0-flash-thinking-exp-01-21", "Gemini"},
        {"Deepseek-r1-distill-qwen-32b", "Groq"},
        {"gemma2-9b-it", "Groq"},
        {"gpt-4", "Local"},
        {"GPT-4o", "Local"},
        {"deepseek-r1-distill-qwen-32b", "Local"},
        {"llama3.2:latest", "Local"},
        {"", "Local"},
    };
    for (const auto &[model, provider] : cases)
        EXPECT_EQ(ai::providerOfModel(QString::fromUtf8(model)), QString::fromUtf8(provider)) << model;
}

TEST(ApiKeyFormatTest, VendorPrefixesAndMinimumLength)
{
    struct Case {
        const char *provider;
        const char *key;
        bool valid;
    };
    const std::vector<Case> cases{
        {"OpenAI", "sk-proj-0123456789abcd", true},
        {"OpenAI", "sk-0123456789abcdefg", true}, // exactly 20
        {"OpenAI", "sk-0123456789abcdef", false}, // 19
        {"OpenAI", "pk-0123456789abcdefghij", false},
        {"Groq", "gsk_0123456789abcdefgh", true},
        {"Groq", "sk-0123456789abcdefghij", false},
        {"Claude", "sk-ant-api03-0123456789", true},
        {"Claude", "sk-proj-0123456789abcd", false},
        {"Gemini", "AIzaSy0123456789abcd", true},
        {"Gemini", "AIzaSy0123456789abc", false},
        {"Local", "http://127.0.0.1:1234", true},
        {"Local", "x", true},
        {"Local", "", false},
        {"OpenAI", "", false},
        {"openai", "sk-proj-0123456789abcd", false},
        {"Voyage", "pa-0123456789abcdefghij", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ai::isValidApiKeyFormat(QString::fromUtf8(c.provider), QString::fromUtf8(c.key)), c.valid)
            << c.provider << " " << c.key;
    }
}

class ModelSelectionTest : public ::testing::Test, public test::aiprefs::PreferencesFixture {
protected:
    void setString(const char *key, const QString &value) { test::run(store.setString(QString::fromUtf8(key), value)); }
};

TEST_F(ModelSelectionTest, AnEmptyStoredSelectionReadsAsOneEmptyNameThatScreensNeverSee)
{
    plant(kSelected, QStringLiteral("[]"), kListTag);
    EXPECT_EQ(test::run(ai::getSelectedModels(store)), QStringList{QString()});
    EXPECT_EQ(test::run(ai::pruneSelectedModels(store)), QStringList{QString()});
    EXPECT_EQ(raw(kSelected), QStringLiteral("[]"));

    EXPECT_TRUE(test::run(ai::loadModelSelection(store)).selectedModels.isEmpty());
    const auto choice = test::run(ai::loadEditorModelChoice(store, [] { return platform::afterCurrentEvent(); }));
    EXPECT_TRUE(choice.enabledModels.isEmpty());
}

TEST_F(ModelSelectionTest, RepeatsAreDroppedAndSavedOnce)
{
    plant(kSelected, QStringLiteral("[gpt-4o, o1-mini, gpt-4o, Qwen-2.5-32b, o1-mini]"), kListTag);
    const QStringList expected = names({"gpt-4o", "o1-mini", "Qwen-2.5-32b"});
    EXPECT_EQ(test::run(ai::pruneSelectedModels(store)), expected);
    EXPECT_EQ(raw(kSelected), QStringLiteral("[gpt-4o, o1-mini, Qwen-2.5-32b]"));
    EXPECT_EQ(test::run(ai::getSelectedModels(store)), expected);

    // Without a repeat nothing is written: the stored text keeps its own spelling.
    plant(kSelected, QStringLiteral("[gpt-4o,o1-mini]"), kListTag);
    EXPECT_EQ(test::run(ai::pruneSelectedModels(store)), names({"gpt-4o", "o1-mini"}));
    EXPECT_EQ(raw(kSelected), QStringLiteral("[gpt-4o,o1-mini]"));
}

TEST_F(ModelSelectionTest, ProvidersAreConfiguredByAUsableKey)
{
    plant(kSelected, QStringLiteral("[gpt-4o, llama3.2]"), kListTag);
    plant(kLocal, QStringLiteral("[llama3.2, ]"), kListTag);
    setString("openai_api_key", QStringLiteral("sk-proj-0123456789abcdef"));
    setString("claude_api_key", QString());
    setString("gemini_api_key", QStringLiteral("too-short"));
    setString("local_api_key", QStringLiteral("http://127.0.0.1:1234"));

    const ai::ModelSelection selection = test::run(ai::loadModelSelection(store));

    EXPECT_EQ(selection.selectedModels, names({"gpt-4o", "llama3.2"}));
    EXPECT_EQ(selection.localModels, names({"llama3.2"}));
    std::vector<std::pair<QString, bool>> configured;
    for (const auto &entry : selection.providers)
        configured.emplace_back(entry.provider, entry.configured);
    EXPECT_EQ(configured, (std::vector<std::pair<QString, bool>>{{QStringLiteral("OpenAI"), true},
                                                                 {QStringLiteral("Claude"), false},
                                                                 {QStringLiteral("Gemini"), false},
                                                                 {QStringLiteral("Groq"), false},
                                                                 {QStringLiteral("Local"), true}}));
    EXPECT_FALSE(selection.isConfigured(QStringLiteral("Voyage")));
    EXPECT_EQ(test::run(ai::getProviderApiKey(store, QStringLiteral("OpenAI"))),
              QStringLiteral("sk-proj-0123456789abcdef"));
    EXPECT_EQ(test::run(ai::getProviderApiKey(store, QStringLiteral("Groq"))), std::nullopt);
}

TEST_F(ModelSelectionTest, StoreFailuresReachTheLoaders)
{
    plant(kSelected, QStringLiteral("["), kListTag);
    EXPECT_THROW(test::run(ai::loadModelSelection(store)), platform::AppError);
    EXPECT_THROW(test::run(ai::pruneSelectedModels(store)), platform::AppError);
}

TEST(EmbeddingLoadersTest, ProviderKeyOnlyForAnExactProviderName)
{
    struct Case {
        const char *name;
        std::optional<QString> provider;
        std::optional<QString> model;
        std::optional<QString> expectedKey;
    };
    const std::vector<Case> cases{
        {"OpenAI reads the chat key", QStringLiteral("OpenAI"), QStringLiteral("text-embedding-3-small"),
         QStringLiteral("sk-openai-key-0123456789")},
        {"Voyage reads its own key", QStringLiteral("Voyage"), QStringLiteral("voyage-3"),
         QStringLiteral("pa-voyage-key")},
        {"Google without a key gives the empty text", QStringLiteral("Google"), std::nullopt, QString()},
        {"lower case fills no key field", QStringLiteral("openai"), QStringLiteral("m"), std::nullopt},
        {"no provider", std::nullopt, QStringLiteral("voyage-3"), std::nullopt},
    };
    for (const Case &c : cases) {
        test::aiprefs::PreferencesFixture env;
        test::run(env.store.setString(QStringLiteral("openai_api_key"), QStringLiteral("sk-openai-key-0123456789")));
        test::run(env.store.setString(QStringLiteral("voyage_api_key"), QStringLiteral("pa-voyage-key")));
        if (c.provider)
            test::run(env.store.setString(QStringLiteral("embedding-provider"), *c.provider));
        if (c.model)
            test::run(env.store.setString(QStringLiteral("embedding-model"), *c.model));

        const ai::EmbeddingSettings settings = test::run(ai::loadEmbeddingSettings(env.store));
        EXPECT_EQ(settings.provider, c.provider) << c.name;
        EXPECT_EQ(settings.model, c.model) << c.name;
        EXPECT_EQ(settings.providerKey, c.expectedKey) << c.name;

        const auto selection = test::run(ai::loadEmbeddingSelection(env.store));
        EXPECT_EQ(selection.has_value(), c.provider && c.model) << c.name;
        if (selection) {
            EXPECT_EQ(selection->provider, *c.provider) << c.name;
            EXPECT_EQ(selection->model, *c.model) << c.name;
        }
    }
}

TEST_F(ModelSelectionTest, EditorChoiceIsReadAfterTheServiceStarted)
{
    plant(kSelected, QStringLiteral("[o1-mini, , gpt-4o]"), kListTag);
    setString("selected_provider", QStringLiteral("OpenAI"));
    // A choice written while the service starts is the one read.
    auto start = [this]() -> QCoro::Task<> {
        const QString key = QStringLiteral("selected_model");
        const QString model = QStringLiteral("gpt-4o");
        co_await store.setString(key, model);
    };
    const ai::EditorModelChoice choice = test::run(ai::loadEditorModelChoice(store, start));
    EXPECT_EQ(choice.model, QStringLiteral("gpt-4o"));
    EXPECT_EQ(choice.provider, QStringLiteral("OpenAI"));
    EXPECT_EQ(choice.enabledModels, names({"o1-mini", "gpt-4o"}));

    auto failing = []() -> QCoro::Task<> {
        co_await platform::afterCurrentEvent();
        throw platform::AppError(QStringLiteral("no service"));
    };
    EXPECT_THROW(test::run(ai::loadEditorModelChoice(store, failing)), platform::AppError);
}

// Records each wait and ends it only when the test opens the gate.
class GatedSleeper final : public platform::Sleeper {
public:
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        auto held = gate;
        co_await held.wait();
    }
    std::vector<std::chrono::milliseconds> waits;
    platform::Completer<> gate;
};

TEST(SelectedModelsDebouncerTest, PassesOnTheLastListOfABurstAfterTheQuietPeriod)
{
    GatedSleeper sleeper;
    ai::SelectedModelsDebouncer debouncer(sleeper);
    std::vector<QStringList> settled;
    QObject::connect(&debouncer, &ai::SelectedModelsDebouncer::settled,
                     [&settled](const QStringList &models) { settled.push_back(models); });

    debouncer.onSelectedModelsAnnounced(names({"gpt-4o"}));
    debouncer.onSelectedModelsAnnounced(names({"gpt-4o", "o1-mini"}));
    debouncer.onSelectedModelsAnnounced(names({"", "o1-mini"}));
    test::settle();
    EXPECT_TRUE(settled.empty());
    EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{300ms, 300ms, 300ms}));
    sleeper.gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return !settled.empty(); }));
    test::settle();
    EXPECT_EQ(settled, std::vector<QStringList>{names({"o1-mini"})});

    sleeper.gate = {};
    debouncer.onSelectedModelsAnnounced(names({"gpt-4o-mini"}));
    test::settle();
    EXPECT_EQ(settled.size(), 1u);
    sleeper.gate.complete();
    ASSERT_TRUE(test::waitUntil([&] { return settled.size() == 2; }));
    test::settle();
    EXPECT_EQ(settled, (std::vector<QStringList>{names({"o1-mini"}), names({"gpt-4o-mini"})}));
}

TEST(SelectedModelsDebouncerTest, DestroyingItCancelsAPendingDelivery)
{
    GatedSleeper sleeper;
    auto debouncer = std::make_unique<ai::SelectedModelsDebouncer>(sleeper);
    int settled = 0;
    QObject::connect(debouncer.get(), &ai::SelectedModelsDebouncer::settled, [&settled] { ++settled; });

    debouncer->onSelectedModelsAnnounced(names({"gpt-4o"}));
    ASSERT_EQ(sleeper.waits.size(), 1u);
    debouncer.reset();
    sleeper.gate.complete();
    test::settle();
    EXPECT_EQ(settled, 0);
}

} // namespace
