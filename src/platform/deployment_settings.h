// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace folvia::platform {

// The values a deployment supplies: service addresses, the online probe host,
// the Help addresses, the update location and publisher, and the build's
// secrets. They come from one INI file, "folvia-deployment.ini" beside the
// executable, or the file named by the environment variable
// FOLVIA_DEPLOYMENT_FILE. Public hosts have compiled defaults; secrets and
// deployment-specific values have none.
//
//   [services]                         ; base addresses, http(s), no query
//   zotero_api = https://api.zotero.org
//   zotero_web = https://www.zotero.org
//   zotero_oauth = https://www.zotero.org/oauth
//   openai = https://api.openai.com
//   anthropic = https://api.anthropic.com
//   gemini = https://generativelanguage.googleapis.com
//   groq = https://api.groq.com
//   voyage = https://api.voyageai.com
//   google_embedding = https://generativelanguage.googleapis.com
//
//   [network]
//   online_probe_host = google.com     ; a host name, looked up at start
//
//   [update]
//   download_base =                    ; the maker's download location (https)
//   installer_publisher =              ; SHA-256 thumbprint (hex) of the installer's signing certificate
//
//   [help]
//   feature_request =                  ; http(s) address
//   support_email =                    ; a plain e-mail address
//   community_chat =                   ; http(s) address
//
//   [oauth]                            ; secret
//   consumer_key =
//   consumer_secret =
//
//   [firebase]                         ; api_key and app_id are secret
//   api_key =
//   app_id =
//   messaging_sender_id =
//   project_id =
//   auth_domain =
//   storage_bucket =
//   measurement_id =
//
// Lines are "key = value"; a value may be wrapped in double quotes, which are
// removed (everything between them is kept, commas included). Lines starting
// with ";" or "#" are comments. An empty value keeps the default. A value that
// is not of its kind keeps the default and writes a debug line naming the key;
// secret values never reach a log and are registered for redaction.
struct DeploymentSettings {
    // Service base addresses, without a trailing "/": callers append paths
    // that start with one.
    QString zoteroApiBase = QStringLiteral("https://api.zotero.org");
    QString zoteroWebBase = QStringLiteral("https://www.zotero.org");
    QString zoteroOAuthBase = QStringLiteral("https://www.zotero.org/oauth");
    QString openAiBase = QStringLiteral("https://api.openai.com");
    QString anthropicBase = QStringLiteral("https://api.anthropic.com");
    QString geminiBase = QStringLiteral("https://generativelanguage.googleapis.com");
    QString groqBase = QStringLiteral("https://api.groq.com");
    QString voyageBase = QStringLiteral("https://api.voyageai.com");
    QString googleEmbeddingBase = QStringLiteral("https://generativelanguage.googleapis.com");

    QString onlineProbeHost = QStringLiteral("google.com");

    QString updateBase;
    QString installerPublisher;

    QString featureRequestAddress;
    QString supportEmailAddress;
    QString communityChatAddress;

    QString oauthConsumerKey;
    QString oauthConsumerSecret;

    struct Firebase {
        QString apiKey;
        QString appId;
        QString messagingSenderId;
        QString projectId;
        QString authDomain;
        QString storageBucket;
        QString measurementId;
    } firebase;

    bool hasOAuthConsumer() const { return !oauthConsumerKey.isEmpty() && !oauthConsumerSecret.isEmpty(); }

    static QString defaultFileName() { return QStringLiteral("folvia-deployment.ini"); }

    // The file named by FOLVIA_DEPLOYMENT_FILE when that is set, else the
    // default file in the executable's folder (needs a QCoreApplication).
    static QString defaultPath();

    // The settings of defaultPath().
    static DeploymentSettings load();

    // The settings of one file; a missing or unreadable file gives the
    // defaults (with a debug line).
    static DeploymentSettings loadFromFile(const QString &path);

    // The settings of a file's bytes (UTF-8, a leading byte-order mark
    // skipped).
    static DeploymentSettings fromText(const QByteArray &bytes);
};

} // namespace folvia::platform
