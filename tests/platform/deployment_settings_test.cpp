// SPDX-License-Identifier: MIT
#include <platform/debug_log.h>
#include <platform/deployment_settings.h>
#include <platform/redaction.h>

#include <support/test_support.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::platform;

namespace {

class DeploymentSettingsTest : public ::testing::Test {
protected:
    void TearDown() override { clearRegisteredSecrets(); }

    QString write(const QByteArray &content)
    {
        const QString path = m_dir.file(DeploymentSettings::defaultFileName());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    test::TempFolder m_dir;
};

void expectDefaults(const DeploymentSettings &s)
{
    EXPECT_EQ(s.zoteroApiBase, QStringLiteral("https://api.zotero.org"));
    EXPECT_EQ(s.zoteroWebBase, QStringLiteral("https://www.zotero.org"));
    EXPECT_EQ(s.zoteroOAuthBase, QStringLiteral("https://www.zotero.org/oauth"));
    EXPECT_EQ(s.openAiBase, QStringLiteral("https://api.openai.com"));
    EXPECT_EQ(s.anthropicBase, QStringLiteral("https://api.anthropic.com"));
    EXPECT_EQ(s.geminiBase, QStringLiteral("https://generativelanguage.googleapis.com"));
    EXPECT_EQ(s.groqBase, QStringLiteral("https://api.groq.com"));
    EXPECT_EQ(s.voyageBase, QStringLiteral("https://api.voyageai.com"));
    EXPECT_EQ(s.googleEmbeddingBase, QStringLiteral("https://generativelanguage.googleapis.com"));
    EXPECT_EQ(s.onlineProbeHost, QStringLiteral("google.com"));
    // Secrets and deployment-specific values have no compiled value.
    for (const QString &empty :
         {s.updateBase, s.installerPublisher, s.featureRequestAddress, s.supportEmailAddress, s.communityChatAddress,
          s.oauthConsumerKey, s.oauthConsumerSecret, s.firebase.apiKey, s.firebase.appId, s.firebase.messagingSenderId,
          s.firebase.projectId, s.firebase.authDomain, s.firebase.storageBucket, s.firebase.measurementId})
        EXPECT_TRUE(empty.isEmpty()) << empty.toStdString();
    EXPECT_FALSE(s.hasOAuthConsumer());
}

} // namespace

TEST_F(DeploymentSettingsTest, MissingOrEmptyFileGivesTheDefaults)
{
    expectDefaults(DeploymentSettings::loadFromFile(m_dir.file(QStringLiteral("absent.ini"))));
    expectDefaults(DeploymentSettings::loadFromFile(write("")));
    expectDefaults(DeploymentSettings::loadFromFile(write("; only a comment\n\n[services]\n")));
}

TEST_F(DeploymentSettingsTest, ReadsEveryKey)
{
    const DeploymentSettings s =
        DeploymentSettings::loadFromFile(write("\xEF\xBB\xBF; deployment for the end-to-end run\r\n"
                                               "[services]\r\n"
                                               "zotero_api = http://127.0.0.1:8001/\r\n"
                                               "zotero_web = http://127.0.0.1:8002\n"
                                               "zotero_oauth = http://127.0.0.1:8002/oauth\n"
                                               "openai = http://127.0.0.1:8003/openai//\n"
                                               "anthropic = http://127.0.0.1:8004\n"
                                               "gemini = http://127.0.0.1:8005\n"
                                               "groq = http://127.0.0.1:8006\n"
                                               "voyage = http://127.0.0.1:8007\n"
                                               "google_embedding = http://127.0.0.1:8008\n"
                                               "[Network]\n"
                                               "Online_Probe_Host = probe.example.net\n"
                                               "[update]\n"
                                               "download_base = https://downloads.example.com/folvia\n"
                                               "installer_publisher = \"CN=Example Ltd, O=Example Ltd, C=GB\"\n"
                                               "[help]\n"
                                               "feature_request = https://example.com/ideas\n"
                                               "support_email = help@example.com\n"
                                               "community_chat = https://chat.example.com/invite/abc\n"
                                               "[oauth]\n"
                                               "consumer_key = 0123456789abcdef0123\n"
                                               "consumer_secret = fedcba9876543210fedc\n"
                                               "[firebase]\n"
                                               "api_key = AIzaExampleExampleExampleExampleExamp\n"
                                               "app_id = 1:123456789012:web:abcdef\n"
                                               "messaging_sender_id = 123456789012\n"
                                               "project_id = folvia-test\n"
                                               "auth_domain = folvia-test.firebaseapp.com\n"
                                               "storage_bucket = folvia-test.appspot.com\n"
                                               "measurement_id = G-ABCDEF1234\n"));

    EXPECT_EQ(s.zoteroApiBase, QStringLiteral("http://127.0.0.1:8001")); // trailing "/" dropped
    EXPECT_EQ(s.zoteroWebBase, QStringLiteral("http://127.0.0.1:8002"));
    EXPECT_EQ(s.zoteroOAuthBase, QStringLiteral("http://127.0.0.1:8002/oauth"));
    EXPECT_EQ(s.openAiBase, QStringLiteral("http://127.0.0.1:8003/openai"));
    EXPECT_EQ(s.anthropicBase, QStringLiteral("http://127.0.0.1:8004"));
    EXPECT_EQ(s.geminiBase, QStringLiteral("http://127.0.0.1:8005"));
    EXPECT_EQ(s.groqBase, QStringLiteral("http://127.0.0.1:8006"));
    EXPECT_EQ(s.voyageBase, QStringLiteral("http://127.0.0.1:8007"));
    EXPECT_EQ(s.googleEmbeddingBase, QStringLiteral("http://127.0.0.1:8008"));
    EXPECT_EQ(s.onlineProbeHost, QStringLiteral("probe.example.net"));
    EXPECT_EQ(s.updateBase, QStringLiteral("https://downloads.example.com/folvia"));
    EXPECT_EQ(s.installerPublisher, QStringLiteral("CN=Example Ltd, O=Example Ltd, C=GB"));
    EXPECT_EQ(s.featureRequestAddress, QStringLiteral("https://example.com/ideas"));
    EXPECT_EQ(s.supportEmailAddress, QStringLiteral("help@example.com"));
    EXPECT_EQ(s.communityChatAddress, QStringLiteral("https://chat.example.com/invite/abc"));
    EXPECT_EQ(s.oauthConsumerKey, QStringLiteral("0123456789abcdef0123"));
    EXPECT_EQ(s.oauthConsumerSecret, QStringLiteral("fedcba9876543210fedc"));
    EXPECT_TRUE(s.hasOAuthConsumer());
    EXPECT_EQ(s.firebase.apiKey, QStringLiteral("AIzaExampleExampleExampleExampleExamp"));
    EXPECT_EQ(s.firebase.appId, QStringLiteral("1:123456789012:web:abcdef"));
    EXPECT_EQ(s.firebase.messagingSenderId, QStringLiteral("123456789012"));
    EXPECT_EQ(s.firebase.projectId, QStringLiteral("folvia-test"));
    EXPECT_EQ(s.firebase.authDomain, QStringLiteral("folvia-test.firebaseapp.com"));
    EXPECT_EQ(s.firebase.storageBucket, QStringLiteral("folvia-test.appspot.com"));
    EXPECT_EQ(s.firebase.measurementId, QStringLiteral("G-ABCDEF1234"));
}

TEST_F(DeploymentSettingsTest, MalformedValuesKeepTheDefaultAndNameOnlyTheKey)
{
    DebugLogCapture log;
    const DeploymentSettings s = DeploymentSettings::loadFromFile(write("[services]\n"
                                                                        "zotero_api = ftp://api.example.com\n"
                                                                        "openai = api.openai.example\n"
                                                                        "groq = https://user:pw@groq.example\n"
                                                                        "voyage = https://voyage.example/?k=1\n"
                                                                        "anthropic =\n"
                                                                        "[network]\n"
                                                                        "online_probe_host = http://x/\n"
                                                                        "[help]\n"
                                                                        "support_email = a@b.c?bcc=evil@x.y\n"
                                                                        "feature_request = javascript:alert(1)\n"
                                                                        "[services]\n"
                                                                        "no equals sign here\n"
                                                                        "unknown_service = https://x.example\n"));
    expectDefaults(s);
    for (const char *key : {"[services] zotero_api", "[services] openai", "[services] groq", "[services] voyage",
                            "[network] online_probe_host", "[help] support_email", "[help] feature_request"})
        EXPECT_EQ(log.count(QStringLiteral("Malformed deployment setting ") + QLatin1String(key)), 1) << key;
    EXPECT_FALSE(log.contains(QStringLiteral("anthropic"))); // empty means unset
    EXPECT_TRUE(log.contains(QStringLiteral("line 13")));
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown deployment setting [services] unknown_service")));
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("evil"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("pw@"))) << line.toStdString();
    }
}

TEST_F(DeploymentSettingsTest, SecretsAreRegisteredForRedactionAndNeverLogged)
{
    DebugLogCapture log;
    const DeploymentSettings s =
        DeploymentSettings::loadFromFile(write("[oauth]\n"
                                               "consumer_key = 0123456789abcdef0123\n"
                                               "consumer_secret = fedcba9876543210fedc\n"
                                               "[firebase]\n"
                                               "api_key = AIzaFirebaseKeyValue0000000000000000\n"
                                               "[oauth]\n"
                                               "consumer_secrets = fedcba9876543210fedc\n"));
    EXPECT_EQ(s.oauthConsumerSecret, QStringLiteral("fedcba9876543210fedc"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("fedcba98"))) << line.toStdString();
    EXPECT_EQ(redactSecrets(QStringLiteral("k=0123456789abcdef0123 s=fedcba9876543210fedc")),
              QStringLiteral("k=*** s=***"));
    EXPECT_FALSE(
        redactSecrets(QStringLiteral("AIzaFirebaseKeyValue0000000000000000")).contains(QStringLiteral("Firebase")));
}

TEST_F(DeploymentSettingsTest, TheEnvironmentVariableNamesTheFile)
{
    const QString path = write("[network]\nonline_probe_host = env.example\n");
    qputenv("FOLVIA_DEPLOYMENT_FILE", path.toLocal8Bit());
    const QString chosen = DeploymentSettings::defaultPath();
    const DeploymentSettings s = DeploymentSettings::load();
    qunsetenv("FOLVIA_DEPLOYMENT_FILE");
    EXPECT_EQ(chosen, path);
    EXPECT_EQ(s.onlineProbeHost, QStringLiteral("env.example"));
    EXPECT_TRUE(DeploymentSettings::defaultPath().endsWith(QStringLiteral("/folvia-deployment.ini")));
}
