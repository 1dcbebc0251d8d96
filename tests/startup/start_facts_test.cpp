// SPDX-License-Identifier: MIT
#include "startup_test_support.h"

#include <ui/theme/palette.h>
#include <ui/theme/theme_state.h>

#include <platform/debug_log.h>
#include <platform/errors.h>

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace folvia;
using ui::StartFacts;
using ui::ThemeMode;

namespace {

using Rows = std::vector<std::array<QString, 3>>;

const QString kString = QStringLiteral("string");

struct StartRun {
    std::unique_ptr<startup::AppServices> services;
    StartFacts facts;
};

StartRun startWith(test::StartupHome &home)
{
    StartRun run;
    run.services = std::make_unique<startup::AppServices>(home.options());
    run.facts = test::run(run.services->start());
    // The AI service's own start runs on; let it end before the services go.
    test::processEvents(std::chrono::milliseconds(30));
    return run;
}

TEST(StartFacts, AFirstRunHasNoDatabaseFactsAndTheSystemTheme)
{
    test::StartupHome home;
    home.resolver.setOnline(true);
    const StartRun run = startWith(home);
    EXPECT_EQ(run.facts, (StartFacts{false, false, true, false}));
    EXPECT_EQ(run.services->theme().themeMode(), ThemeMode::system);
    EXPECT_EQ(ui::currentThemeState(), &run.services->theme());
    EXPECT_FALSE(QFileInfo::exists(QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"))));
}

TEST(StartFacts, AWorkspaceWithoutPreferencesCountsAsAFirstRun)
{
    test::StartupHome home;
    home.setWorkspace();
    home.resolver.setOnline(true);
    const StartRun run = startWith(home);
    EXPECT_EQ(run.facts, (StartFacts{false, false, true, false}));
    EXPECT_EQ(run.services->theme().themeMode(), ThemeMode::system);
}

TEST(StartFacts, LoginAndEmbeddingRules)
{
    struct Case {
        const char *name;
        Rows rows;
        bool loggedIn;
        bool embeddings;
    };
    const std::vector<Case> cases{
        {"all set",
         {{"api", "key", kString},
          {"userId", "42", kString},
          {"embedding-provider", "OpenAI", kString},
          {"embedding-model", "m", kString},
          {"embedding-api-key", "k", kString}},
         true,
         true},
        {"empty user id", {{"api", "key", kString}, {"userId", "", kString}}, false, false},
        {"empty embedding key",
         {{"embedding-provider", "OpenAI", kString},
          {"embedding-model", "m", kString},
          {"embedding-api-key", "", kString}},
         false,
         false},
        {"empty provider and model",
         {{"embedding-provider", "", kString}, {"embedding-model", "", kString}, {"embedding-api-key", "k", kString}},
         false,
         true},
        {"login without an OpenAI key still counts", {{"api", "key", kString}, {"userId", "42", kString}}, true, false},
    };
    for (const Case &c : cases) {
        test::StartupHome home;
        home.seedPreferences(c.rows);
        const StartRun run = startWith(home);
        EXPECT_EQ(run.facts.preferencesDbExists, true) << c.name;
        EXPECT_EQ(run.facts.isOnline, false) << c.name;
        EXPECT_EQ(run.facts.isLoggedIn, c.loggedIn) << c.name;
        EXPECT_EQ(run.facts.isEmbeddingConfigured, c.embeddings) << c.name;
    }
}

TEST(StartFacts, StoredThemeMode)
{
    struct Case {
        std::optional<QString> stored;
        ThemeMode mode;
        bool logged;
    };
    const std::vector<Case> cases{{QStringLiteral("2"), ThemeMode::dark, false},
                                  {QStringLiteral("1"), ThemeMode::light, false},
                                  {std::nullopt, ThemeMode::system, false},
                                  {QStringLiteral("abc"), ThemeMode::system, true},
                                  {QStringLiteral("5"), ThemeMode::system, true},
                                  {QStringLiteral("-1"), ThemeMode::system, true},
                                  {QStringLiteral("4294967297"), ThemeMode::system, true}};
    for (const Case &c : cases) {
        test::StartupHome home;
        Rows rows{{"api", "key", kString}};
        if (c.stored)
            rows.push_back({QStringLiteral("app_theme_mode"), *c.stored, QStringLiteral("int")});
        home.seedPreferences(rows);
        platform::DebugLogCapture log;
        const StartRun run = startWith(home);
        const QString stored = c.stored.value_or(QStringLiteral("absent"));
        EXPECT_EQ(run.services->theme().themeMode(), c.mode) << qPrintable(stored);
        EXPECT_EQ(log.count(QStringLiteral("Error initializing theme: ")), c.logged ? 1 : 0) << qPrintable(stored);
    }
}

TEST(StartFacts, OnlineCheck)
{
    using Failure = platform::NameLookupResult::Failure;
    test::StartupHome home;
    home.resolver.outcomes = {Failure::Socket};
    EXPECT_FALSE(startWith(home).facts.isOnline);

    // Only socket failures mean offline; anything else ends the start.
    test::StartupHome other;
    other.resolver.outcomes = {Failure::Other};
    startup::AppServices services(other.options());
    EXPECT_THROW(test::run(services.start()), platform::AppError);
}

TEST(StartFacts, TheBackendCoreIsInitialisedOnce)
{
    test::StartupHome home;
    const StartRun run = startWith(home);
    EXPECT_TRUE(run.services->firebase().isInitialized());
    EXPECT_EQ(run.services->firebase().appName(), QStringLiteral("[DEFAULT]"));
    EXPECT_THROW(run.services->firebase().initializeApp({}), platform::StateError);
}

TEST(StartFacts, ACorruptPreferencesDatabaseEndsTheStart)
{
    test::StartupHome home;
    home.setWorkspace();
    QFile corrupt(QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    platform::DebugLogCapture log;
    startup::AppServices services(home.options());
    EXPECT_ANY_THROW(test::run(services.start()));
    // The theme step is guarded and logged; the login fact is not.
    EXPECT_EQ(log.count(QStringLiteral("Error initializing theme: ")), 1);
}

} // namespace
