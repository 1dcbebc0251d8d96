// SPDX-License-Identifier: MIT
#include "startup_test_support.h"

#include <ui/theme/palette.h>
#include <ui/theme/theme_state.h>

#include <storage/workspace_file_error.h>

#include <platform/debug_log.h>
#include <platform/errors.h>
#include <platform/sqlite/database.h>

#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace folvia;
using ui::StartFacts;
using ui::ThemeMode;

namespace {

using Rows = std::vector<std::array<QString, 3>>;

// The type name that goes third in a row, after the key and the value. The theme mode is stored as
// "int" instead.
const QString kString = QStringLiteral("string");

// Keeps the services alive next to the facts, because the tests go on to inspect the theme, the
// preferences and the error log after the start.
struct StartRun {
    std::unique_ptr<startup::AppServices> services;
    StartFacts facts;
};

// Does a whole start that is expected to succeed. A failing start throws out of here, so the tests
// of failures build AppServices themselves. The tests declare home before the run, so the services
// are destroyed first.
StartRun startWith(test::StartupHome &home)
{
    StartRun run;
    run.services = std::make_unique<startup::AppServices>(home.options());
    run.facts = test::run(run.services->start());
    // The AI service's own start runs on; let it end before the services go.
    test::waitUntil([&run] { return run.services->context().ai.isInitialized(); });
    return run;
}

TEST(StartFacts, AFirstRunHasNoDatabaseFactsAndTheSystemTheme)
{
    test::StartupHome home;
    home.resolver.setOnline(true);
    const StartRun run = startWith(home);
    // Only the third value, online, is true. The others depend on a preferences database that does
    // not exist yet.
    EXPECT_EQ(run.facts, (StartFacts{false, false, true, false}));
    EXPECT_EQ(run.services->theme().themeMode(), ThemeMode::system);
    // The start also makes the services' theme the current one for the user interface.
    EXPECT_EQ(ui::currentThemeState(), &run.services->theme());
    // Reading the facts must not create the database, or the next start would no longer count as a
    // first run.
    EXPECT_FALSE(QFileInfo::exists(QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"))));
}

TEST(StartFacts, AWorkspaceWithoutPreferencesCountsAsAFirstRun)
{
    test::StartupHome home;
    // A workspace is set but no preferences are seeded, so the facts must equal those of a start
    // without a workspace.
    home.setWorkspace();
    home.resolver.setOnline(true);
    const StartRun run = startWith(home);
    EXPECT_EQ(run.facts, (StartFacts{false, false, true, false}));
    EXPECT_EQ(run.services->theme().themeMode(), ThemeMode::system);
}

// Login and embeddings are judged separately. An empty user id means not logged in, even with an
// API key. For embeddings the key must not be empty, while provider and model may be: empty
// strings for both with the key "k" still count as configured.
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
        // A new home for each case, so that no row of one case reaches the next.
        test::StartupHome home;
        home.seedPreferences(c.rows);
        const StartRun run = startWith(home);
        EXPECT_EQ(run.facts.preferencesDbExists, true) << c.name;
        // The resolver was not set online, so these cases also show that login and embeddings are
        // worked out while offline.
        EXPECT_EQ(run.facts.isOnline, false) << c.name;
        EXPECT_EQ(run.facts.isLoggedIn, c.loggedIn) << c.name;
        EXPECT_EQ(run.facts.isEmbeddingConfigured, c.embeddings) << c.name;
    }
}

// Only "1" and "2" choose a mode of their own here. A missing row gives the system theme silently,
// whereas an unusable value gives it with one logged error.
TEST(StartFacts, StoredThemeMode)
{
    struct Case {
        std::optional<QString> stored;
        ThemeMode mode;
        bool logged;
    };
    // The last value is 2^32 + 1. Cut down to 32 bits it would become 1 and pass for the light
    // theme, so it has to be rejected as out of range.
    const std::vector<Case> cases{{QStringLiteral("2"), ThemeMode::dark, false},
                                  {QStringLiteral("1"), ThemeMode::light, false},
                                  {std::nullopt, ThemeMode::system, false},
                                  {QStringLiteral("abc"), ThemeMode::system, true},
                                  {QStringLiteral("5"), ThemeMode::system, true},
                                  {QStringLiteral("-1"), ThemeMode::system, true},
                                  {QStringLiteral("4294967297"), ThemeMode::system, true}};
    for (const Case &c : cases) {
        test::StartupHome home;
        // This row is present in each case, so that even the one without a stored mode has a
        // preferences database to read.
        Rows rows{{"api", "key", kString}};
        if (c.stored)
            rows.push_back({QStringLiteral("app_theme_mode"), *c.stored, QStringLiteral("int")});
        home.seedPreferences(rows);
        // The theme is read during the start, so the capture has to exist before startWith().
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
    // A socket failure is an ordinary answer: the start succeeds and reports offline.
    home.resolver.outcomes = {Failure::Socket};
    EXPECT_FALSE(startWith(home).facts.isOnline);

    // Only socket failures mean offline; anything else ends the start.
    test::StartupHome other;
    other.resolver.outcomes = {Failure::Other};
    startup::AppServices services(other.options());
    EXPECT_THROW(test::run(services.start()), platform::AppError);
}

// Replaces the file at path with 4096 bytes that lack the SQLite header, so it cannot be opened as
// a database. Opening with WriteOnly drops the previous content, and the QFile's destructor writes
// the bytes out before the caller goes on.
void writeGarbage(const QString &path)
{
    QFile corrupt(path);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
}

// The name lookup may take a while: the preferences are read meanwhile,
// and a failed lookup is still the failure the start reports.
TEST(StartFacts, TheLocalFactsAreReadWhileTheNameLookupWaits)
{
    test::StartupHome home;
    home.seedPreferences({{"api", "key", kString}, {"userId", "42", kString}});
    home.resolver.setOnline(true);
    // From here a lookup waits until hold->complete() is called.
    home.resolver.hold.emplace();
    startup::AppServices services(home.options());
    // The task is kept instead of being run to its end, so that the test can look at the services
    // in the middle of the start.
    auto starting = services.start();
    // The lookup is still held at this point. If the start read the preferences only after it,
    // this wait would time out.
    EXPECT_TRUE(test::waitUntil([&] { return services.preferences().isOpen(); }));
    EXPECT_EQ(home.resolver.lookups, 1);
    home.resolver.hold->complete();
    const StartFacts facts = test::run(std::move(starting));
    EXPECT_TRUE(facts.isOnline);
    EXPECT_TRUE(facts.isLoggedIn);
    // As in startWith(), the AI service's own start has to end before the services are destroyed.
    test::waitUntil([&] { return services.context().ai.isInitialized(); });

    test::StartupHome broken;
    broken.setWorkspace();
    writeGarbage(QDir(broken.workspace()).filePath(QStringLiteral("folvia_preferences")));
    // Both halves of this start fail: the preferences are garbage and the lookup gives a
    // non-socket failure. The message checked below tells which of the two is reported.
    broken.resolver.outcomes = {platform::NameLookupResult::Failure::Other};
    startup::AppServices failing(broken.options());
    try {
        test::run(failing.start());
        ADD_FAILURE() << "the start went on";
    } catch (const platform::AppError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Name lookup failed: ")))
            << error.message().toStdString();
    }
}

TEST(StartFacts, TheBackendCoreIsInitialisedOnce)
{
    test::StartupHome home;
    const StartRun run = startWith(home);
    EXPECT_TRUE(run.services->firebase().isInitialized());
    EXPECT_EQ(run.services->firebase().appName(), QStringLiteral("[DEFAULT]"));
    // The start has already initialised the app, so a second call is refused with an exception.
    EXPECT_THROW(run.services->firebase().initializeApp({}), platform::StateError);
}

TEST(StartFacts, ACorruptPreferencesDatabaseEndsTheStart)
{
    test::StartupHome home;
    home.setWorkspace();
    QFile corrupt(QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    // Closing writes the buffered bytes to disk before the services open the file.
    corrupt.close();
    platform::DebugLogCapture log;
    startup::AppServices services(home.options());
    EXPECT_ANY_THROW(test::run(services.start()));
    // The theme step is guarded and logged; the login fact is not.
    EXPECT_EQ(log.count(QStringLiteral("Error initializing theme: ")), 1);
}

// Damages one database at a time and checks the text the user gets. Each file has its own advice,
// because lost preferences need a backup while vectors can be computed again.
TEST(StartFacts, AStartThatFailsOnADatabaseNamesTheFileAndWhatTheUserCanDo)
{
    struct Case {
        QString fileName;
        QString label;
        QString advice;
    };
    const std::vector<Case> cases{
        {QStringLiteral("folvia_preferences"), QStringLiteral("preferences"),
         QStringLiteral("Restore it from a backup")},
        {QStringLiteral("folvia_vectors.db"), QStringLiteral("vectors"),
         QStringLiteral("the vectors are then computed")},
    };
    for (const Case &c : cases) {
        test::StartupHome home;
        home.seedPreferences({{"api", "key", kString}});
        const QString path = QDir(home.workspace()).filePath(c.fileName);
        // For the preferences this overwrites the database just seeded. For the vectors the
        // preferences stay readable, so the failure can only concern the vectors file.
        writeGarbage(path);
        startup::AppServices services(home.options());
        // A try block rather than EXPECT_THROW, because the text of the error is examined. An
        // exception of another type is not caught here and fails the test.
        try {
            test::run(services.start());
            ADD_FAILURE() << "the start went on with a damaged " << c.label.toStdString() << " file";
        } catch (const storage::WorkspaceFileError &error) {
            // The box and the error-log entry show the printable text.
            const QString text = platform::printable(error);
            // For the second case the text begins "The vectors database could not be opened: "
            // followed by the path with the platform's separators.
            EXPECT_TRUE(text.startsWith(QStringLiteral("The ") + c.label +
                                        QStringLiteral(" database could not be opened: ") +
                                        QDir::toNativeSeparators(path)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("damaged"))) << text.toStdString();
            EXPECT_TRUE(text.contains(c.advice)) << text.toStdString();
        }
    }
}

TEST(StartFacts, APreferencesDatabaseLockedForAMomentIsWaitedFor)
{
    test::StartupHome home;
    home.seedPreferences({{"api", "key", kString}, {"userId", "4754", kString}});
    const QString path = QDir(home.workspace()).filePath(QStringLiteral("folvia_preferences"));
    // A second connection to the same file, opened with an empty schema so that it adds nothing of
    // its own.
    auto holder = test::run(platform::sqlite::Database::open(path, platform::sqlite::Schema{}));
    // The transaction is left open, so the lock stays until the ROLLBACK below.
    test::run(holder->run([](platform::sqlite::Connection &c) { c.execute("BEGIN EXCLUSIVE"); }));
    // Another process holding the file briefly, as a second copy writing.
    bool released = false;
    // The timer fires from the event loop while startWith() is waiting, so the lock is released in
    // the middle of the start. It must be armed before that call, which would otherwise wait on a
    // lock nobody gives up.
    QTimer::singleShot(400, [&] {
        platform::spawn(holder->run([](platform::sqlite::Connection &c) { c.execute("ROLLBACK"); }), nullptr,
                        QStringLiteral("Error releasing the lock: "));
        released = true;
    });
    const StartRun run = startWith(home);
    // Would still be false if startWith() had returned within the 400 ms.
    EXPECT_TRUE(released);
    // The login was read after the wait; a start that gave up on the locked file could not have
    // seen it.
    EXPECT_TRUE(run.facts.isLoggedIn);
    test::run(holder->close());
}

TEST(StartFacts, ADamagedCredentialKeyIsReplacedOnTheNextWriteWithOneErrorLogEntry)
{
    test::StartupHome home;
    home.seedPreferences({{"api", "old-key", kString}, {"userId", "4754", kString}});
    const QString keyFile = QDir(home.folders().appData).filePath(QStringLiteral("credential.key"));
    {
        QFile file(keyFile);
        // Truncating leaves the key file in place but empty, which is the damage this test is
        // about.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    StartRun run = startWith(home);
    // The stored key reads as absent: the user is asked to connect again.
    EXPECT_FALSE(run.facts.isLoggedIn);

    // The first write has to replace the key; the second uses the new one. Together they must
    // leave a single entry in the error log.
    storage::PreferencesStore &preferences = run.services->preferences();
    test::run(preferences.setString(QStringLiteral("api"), QStringLiteral("new-key")));
    test::run(preferences.setString(QStringLiteral("openai_api_key"), QStringLiteral("sk-new")));
    EXPECT_EQ(test::run(preferences.getString(QStringLiteral("api"))), QStringLiteral("new-key"));
    // The damaged key is kept under another name instead of being deleted.
    EXPECT_TRUE(QFileInfo::exists(keyFile + QStringLiteral(".damaged")));

    const QString logPath = run.services->errorLog().filePath();
    // Counts entry headers. A log file that does not exist yet counts as zero, so the function can
    // be polled before the first entry is written.
    const auto entries = [&logPath] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("=== Error Log Entry: ") : 0;
    };
    // The entry may reach the file after the write that caused it has returned, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return entries() == 1; }));
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(entry.contains(QStringLiteral("credential key"))) << entry.toStdString();
    // The log must describe the fault without giving away the credential being stored.
    EXPECT_FALSE(entry.contains(QStringLiteral("new-key")));
    // A further write reports nothing more.
    test::run(preferences.setString(QStringLiteral("api"), QStringLiteral("newer-key")));
    // The marker is an entry the test adds itself, so the count below is 1 + 1 = 2. Another report
    // from the last write would make it 3.
    test::run(run.services->errorLog().writeErrorLog(QStringLiteral("marker"), std::nullopt));
    EXPECT_EQ(entries(), 2);
}

} // namespace
