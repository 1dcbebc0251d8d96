// SPDX-License-Identifier: MIT
#include <support/test_support.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Runs the real program offscreen in a temporary home, with every service
// address on a closed loopback port and a probe host that never resolves.
struct ProgramRun {
    folvia::test::TempFolder home;

    QString configFile() const { return home.file(QStringLiteral("config/Folvia/Folvia.conf")); }
    QString documents() const { return home.file(QStringLiteral("Documents")); }

    int run(int quitAfterMs, QByteArray *errors = nullptr)
    {
        const QString deployment = home.file(QStringLiteral("folvia-deployment.ini"));
        QFile file(deployment);
        file.open(QIODevice::WriteOnly);
        file.write("[services]\nzotero_api = http://127.0.0.1:9\nzotero_web = http://127.0.0.1:9\n"
                   "openai = http://127.0.0.1:9\n[network]\nonline_probe_host = folvia-probe.invalid\n");
        file.close();
        QDir().mkpath(documents());

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), documents());
        env.insert(QStringLiteral("FOLVIA_DEPLOYMENT_FILE"), deployment);
        env.insert(QStringLiteral("FOLVIA_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(FOLVIA_EXECUTABLE), QStringList());
        if (!process.waitForFinished(60000))
            return -100;
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -200;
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

} // namespace
