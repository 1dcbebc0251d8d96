// SPDX-License-Identifier: MIT
#include <fakes/fake_zotero_server.h>
#include <support/service_doubles.h>
#include <support/test_support.h>

#include <platform/credential_protector.h>
#include <platform/key_value_store.h>
#include <platform/standard_folders.h>
#include <storage/preferences_store.h>
#include <storage/workspace_paths.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Runs the real program offscreen in a temporary home, with every service
// address on a closed loopback port and a probe host that never resolves.
struct ProgramRun {
    folvia::test::TempFolder home;
    QByteArray zoteroApi = "http://127.0.0.1:9";
    QByteArray probeHost = "folvia-probe.invalid";
    QProcessEnvironment extraEnvironment;

    QString configFile() const { return home.file(QStringLiteral("config/Folvia/Folvia.conf")); }
    QString documents() const { return home.file(QStringLiteral("Documents")); }

    // The program's own folders under the home (as QStandardPaths gives them
    // for the environment below).
    QString appData() const { return home.file(QStringLiteral("data/Folvia/Folvia")); }

    // Serves the Zotero API from `zotero` and counts the loopback name as
    // the probe host, so the program starts online; every other address
    // stays a closed port.
    void useZotero(const QString &apiBase)
    {
        zoteroApi = apiBase.toUtf8();
        probeHost = "localhost";
    }

    // The workspace with preferences written the way the program stores
    // them, protected values included.
    void seedWorkspace(const std::vector<std::array<QString, 3>> &rows)
    {
        const QString workspace = home.file(QStringLiteral("workspace"));
        QDir().mkpath(workspace);
        QDir().mkpath(appData());
        {
            QSettings settings(configFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("database_directory"), workspace);
        }
        folvia::platform::SettingsKeyValueStore keyValues(configFile());
        folvia::platform::StandardFolders folders = folvia::platform::StandardFolders::under(home.path());
        folders.appData = appData();
        folders.documents = documents();
        auto protector = folvia::platform::makePlatformCredentialProtector(appData());
        folvia::storage::WorkspacePaths paths(keyValues, folders);
        folvia::test::RecordingSleeper sleeper;
        folvia::storage::PreferencesStore preferences(paths, *protector, sleeper);
        folvia::test::run(preferences.withDatabase([rows](folvia::storage::PreferencesTransaction &t) {
            for (const auto &row : rows)
                t.putRow(row[0], row[1], row[2]);
        }));
        QFile vectors(QDir(workspace).filePath(QStringLiteral("folvia_vectors.db")));
        vectors.open(QIODevice::WriteOnly);
    }

    // Runs the program until it ends by itself after quitAfterMs.
    int run(int quitAfterMs, QByteArray *errors = nullptr) { return runUntil(quitAfterMs, nullptr, errors); }

    // Runs the program until `ready` holds, then asks it to terminate, as
    // the end of the user's session does.
    int runUntilThenTerminate(const std::function<bool()> &ready, QByteArray *errors = nullptr)
    {
        return runUntil(-1, ready, errors);
    }

    // Starts the program; with quitAfterMs >= 0 it ends by itself that long
    // after its start.
    std::unique_ptr<QProcess> start(int quitAfterMs)
    {
        const QString deployment = home.file(QStringLiteral("folvia-deployment.ini"));
        QFile file(deployment);
        file.open(QIODevice::WriteOnly);
        file.write("[services]\nzotero_api = " + zoteroApi +
                   "\nzotero_web = http://127.0.0.1:9\n"
                   "openai = http://127.0.0.1:9\n[network]\nonline_probe_host = " +
                   probeHost + "\n");
        file.close();
        QDir().mkpath(documents());

        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents());
        env.insert(QStringLiteral("FOLVIA_DEPLOYMENT_FILE"), deployment);
        if (quitAfterMs >= 0)
            env.insert(QStringLiteral("FOLVIA_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        env.insert(extraEnvironment);
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(FOLVIA_EXECUTABLE), QStringList());
        return process;
    }

    // Waits for the program to end, asking it to terminate once `ready`
    // holds (when given). The exit code, -100 when it did not end within a
    // minute, -200 when it crashed or was killed.
    static int finish(QProcess &process, const std::function<bool()> &ready, QByteArray *errors)
    {
        // The event loop keeps running: a fake server of the test may be
        // answering the program.
        QElapsedTimer waited;
        waited.start();
        bool terminated = !ready;
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            folvia::test::processEvents(std::chrono::milliseconds(20));
            if (!terminated && ready()) {
                process.terminate();
                terminated = true;
            }
        }
        if (process.state() != QProcess::NotRunning)
            return -100;
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -200;
    }

    int runUntil(int quitAfterMs, const std::function<bool()> &ready, QByteArray *errors)
    {
        const std::unique_ptr<QProcess> process = start(quitAfterMs);
        return finish(*process, ready, errors);
    }
};

TEST(Program, StartsOfflineAndExitsCleanly)
{
    ProgramRun program;
    EXPECT_EQ(program.run(1500), 0);
}

TEST(Program, ACorruptPreferencesDatabaseEndsWithTheErrorLogAndAFailureCode)
{
    ProgramRun program;
    const QString workspace = program.home.file(QStringLiteral("workspace"));
    QDir().mkpath(workspace);
    {
        QSettings settings(program.configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("database_directory"), workspace);
    }
    QFile corrupt(QDir(workspace).filePath(QStringLiteral("folvia_preferences")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();

    QByteArray errors;
    EXPECT_EQ(program.run(1500, &errors), 1);
    EXPECT_TRUE(errors.contains("Folvia could not start: ")) << errors.constData();
    QFile log(QDir(program.documents()).filePath(QStringLiteral("error_logs.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray entry = log.readAll();
    EXPECT_TRUE(entry.contains("=== Error Log Entry: "));
    EXPECT_TRUE(entry.contains("Message: "));
}

TEST(Program, QuittingWhileTheLibraryIsBeingIndexedEndsCleanly)
{
    folvia::test::FakeZoteroServer server;
    for (int i = 0; i < 300; ++i) {
        const QString parent = server.addParent(QString(), QStringLiteral("Paper %1").arg(i));
        server.addNote(QString(), parent, QStringLiteral("<p>Note %1</p>").arg(i));
        server.addPdfWithSyntheticText(QString(), parent, QStringLiteral("paper%1.pdf").arg(i), 20'000);
    }
    // Full texts are never answered: the quit finds the run waiting on them.
    auto never = std::make_shared<folvia::test::FakeGate>();
    server.injectHold([](const folvia::test::RecordedRequest &request) { return request.path.contains(u"/fulltext"); },
                      never, -1);
    ProgramRun program;
    program.useZotero(server.settings().zoteroApiBase);
    program.seedWorkspace({{"api", QString::fromLatin1(folvia::test::FakeZoteroServer::kApiKey), "string"},
                           {"userId", QString::fromLatin1(folvia::test::FakeZoteroServer::kUserId), "string"},
                           {"embedding-provider", "OpenAI", "string"},
                           {"embedding-model", "text-embedding-3-small", "string"},
                           {"embedding-api-key", "sk-test", "string"},
                           {"wizard_finished", "true", "boolean"}});
    QByteArray errors;
    // Quits once the run waits on the full texts, however long it took to
    // get there.
    EXPECT_EQ(program.runUntilThenTerminate([&] { return never->waiting() > 0; }, &errors), 0) << errors.constData();
    EXPECT_FALSE(errors.contains("Sanitizer")) << errors.constData();
    // Every task the quit cut short ended before the services went.
    EXPECT_FALSE(errors.contains("Shutdown: ")) << errors.constData();
    EXPECT_GT(never->waiting(), 0) << errors.constData();
    // The requests the quit aborted are no failure of the user's.
    EXPECT_FALSE(QFile::exists(QDir(program.documents()).filePath(QStringLiteral("error_logs.txt"))))
        << errors.constData();
}

TEST(Program, ASecondCopyOnTheSameWorkspaceSaysSoAndEndsWithAFailureCode)
{
    ProgramRun program;
    program.seedWorkspace({});
    const QString workspace = program.home.file(QStringLiteral("workspace"));
    const QString lock = QDir(workspace).filePath(QStringLiteral("folvia.lock"));
    const std::unique_ptr<QProcess> first = program.start(-1);
    ASSERT_TRUE(folvia::test::waitUntil([&] { return QFile::exists(lock); }, std::chrono::seconds(60)));

    QByteArray errors;
    EXPECT_EQ(program.run(3000, &errors), 1);
    EXPECT_TRUE(errors.contains("Folvia could not start: The workspace is already open in another copy of Folvia: " +
                                QDir::toNativeSeparators(workspace).toUtf8()))
        << errors.constData();
    // Said to the user alone: no fault for the error log.
    EXPECT_FALSE(QFile::exists(QDir(program.documents()).filePath(QStringLiteral("error_logs.txt"))));

    // The first copy went on and still holds the workspace until it ends.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_TRUE(QFile::exists(lock));
    QByteArray firstErrors;
    EXPECT_EQ(ProgramRun::finish(
                  *first, [] { return true; }, &firstErrors),
              0)
        << firstErrors.constData();
    EXPECT_FALSE(QFile::exists(lock));
}

TEST(Program, TheLockOfACopyThatWasKilledIsTakenOver)
{
    ProgramRun program;
    program.seedWorkspace({});
    const QString lock = QDir(program.home.file(QStringLiteral("workspace"))).filePath(QStringLiteral("folvia.lock"));
    const std::unique_ptr<QProcess> killed = program.start(-1);
    // The lock file is made first and its owner written into it after: the
    // copy is killed once it holds a whole lock.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return QFileInfo(lock).size() > 0; }, std::chrono::seconds(60)));
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(60000));
    ASSERT_TRUE(QFile::exists(lock));

    QByteArray errors;
    EXPECT_EQ(program.run(1500, &errors), 0) << errors.constData();
    EXPECT_FALSE(QFile::exists(lock));
}

} // namespace
