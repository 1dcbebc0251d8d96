// SPDX-License-Identifier: MIT
#include "deployment_settings.h"

#include "debug_log.h"
#include "redaction.h"
#include "text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace folvia::platform {

namespace {

// Parses the INI text of a deployment into a DeploymentSettings. Loading picks a path, reads the
// file's bytes and hands them to fromText, which walks the lines, looks up each section and key in
// kFields, checks the value against the row's Kind and writes it through the row's accessor. The
// parse starts from default-constructed settings, so a missing, empty or refused entry changes
// nothing. The Kind also decides whether a value is registered for redaction.
enum class Kind {
    BaseAddress, // http(s) address with a host, no user info, query or fragment
    HostName,    // a bare host name
    Email,       // an e-mail address that is safe to put after "mailto:"
    Text,        // any text
    Secret,      // any text; never logged, registered for redaction
};

// Ties one section and key to the member it fills. value returns a reference into the settings it
// is given, so fromText can write any field without a branch for each key.
struct Field {
    const char *section;
    const char *key;
    Kind kind;
    QString &(*value)(DeploymentSettings &);
};

// The file's sections and keys; DeploymentSettings' header documents them.
using S = DeploymentSettings;
// Sections and keys must be in lower case here, because fromText lowercases what it reads before
// the lookup; a row with a capital letter would never match.
const Field kFields[] = {
    {"services", "zotero_api", Kind::BaseAddress, [](S &s) -> QString & { return s.zoteroApiBase; }},
    {"services", "zotero_web", Kind::BaseAddress, [](S &s) -> QString & { return s.zoteroWebBase; }},
    {"services", "zotero_oauth", Kind::BaseAddress, [](S &s) -> QString & { return s.zoteroOAuthBase; }},
    {"services", "openai", Kind::BaseAddress, [](S &s) -> QString & { return s.openAiBase; }},
    {"services", "anthropic", Kind::BaseAddress, [](S &s) -> QString & { return s.anthropicBase; }},
    {"services", "gemini", Kind::BaseAddress, [](S &s) -> QString & { return s.geminiBase; }},
    {"services", "groq", Kind::BaseAddress, [](S &s) -> QString & { return s.groqBase; }},
    {"services", "voyage", Kind::BaseAddress, [](S &s) -> QString & { return s.voyageBase; }},
    {"services", "google_embedding", Kind::BaseAddress, [](S &s) -> QString & { return s.googleEmbeddingBase; }},
    {"network", "online_probe_host", Kind::HostName, [](S &s) -> QString & { return s.onlineProbeHost; }},
    {"update", "download_base", Kind::BaseAddress, [](S &s) -> QString & { return s.updateBase; }},
    {"update", "installer_publisher", Kind::Text, [](S &s) -> QString & { return s.installerPublisher; }},
    {"help", "feature_request", Kind::BaseAddress, [](S &s) -> QString & { return s.featureRequestAddress; }},
    {"help", "support_email", Kind::Email, [](S &s) -> QString & { return s.supportEmailAddress; }},
    {"help", "community_chat", Kind::BaseAddress, [](S &s) -> QString & { return s.communityChatAddress; }},
    {"oauth", "consumer_key", Kind::Secret, [](S &s) -> QString & { return s.oauthConsumerKey; }},
    {"oauth", "consumer_secret", Kind::Secret, [](S &s) -> QString & { return s.oauthConsumerSecret; }},
    {"firebase", "api_key", Kind::Secret, [](S &s) -> QString & { return s.firebase.apiKey; }},
    {"firebase", "app_id", Kind::Secret, [](S &s) -> QString & { return s.firebase.appId; }},
    {"firebase", "messaging_sender_id", Kind::Text, [](S &s) -> QString & { return s.firebase.messagingSenderId; }},
    {"firebase", "project_id", Kind::Text, [](S &s) -> QString & { return s.firebase.projectId; }},
    {"firebase", "auth_domain", Kind::Text, [](S &s) -> QString & { return s.firebase.authDomain; }},
    {"firebase", "storage_bucket", Kind::Text, [](S &s) -> QString & { return s.firebase.storageBucket; }},
    {"firebase", "measurement_id", Kind::Text, [](S &s) -> QString & { return s.firebase.measurementId; }},
};

// Both parts must match exactly, so a known key under the wrong section gives nullptr. The result
// points into the static table and is not owned by the caller.
const Field *findField(const QString &section, const QString &key)
{
    for (const Field &field : kFields) {
        if (section == QLatin1String(field.section) && key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

// Covers U+0000 to U+001F, tab included, and U+007F.
bool hasControlCharacter(const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// The value in its stored form, or an empty text when it is not of its kind.
QString accepted(Kind kind, const QString &value)
{
    // Runs before the switch, so it binds Text and Secret too, which have no other check.
    if (hasControlCharacter(value))
        return QString();
    switch (kind) {
    case Kind::BaseAddress: {
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Callers append a path to the base. After a query or fragment that path would become part
        // of it instead of the address path, so both are refused.
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
            url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
            return QString();
        QString out = value;
        // A base ending in "/v1//" is stored ending in "/v1", so an appended "/items" does not
        // double the slash. The host is known to be non-empty, so the loop stops before the
        // slashes of the scheme.
        while (out.endsWith(QLatin1Char('/')))
            out.chop(1);
        return out;
    }
    case Kind::HostName: {
        // 253 characters is the limit for a DNS name in text form. Empty labels are refused at the
        // start and in the middle, while a single trailing dot passes.
        if (value.size() > 253 || value.startsWith(QLatin1Char('.')) || value.contains(QLatin1String("..")))
            return QString();
        for (QChar c : value) {
            const char16_t u = c.unicode();
            // ASCII only, so an internationalised name must be given in its punycode form.
            const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                            u == u'-' || u == u'.';
            if (!ok)
                return QString();
        }
        return value;
    }
    case Kind::Email: {
        // The address ends up after "mailto:"; anything that could add
        // headers or further recipients there is refused.
        const qsizetype at = value.indexOf(QLatin1Char('@'));
        // Requires one "@" with text on both sides: "@b" fails with at = 0, "a@" with at = 1 =
        // size - 1, and "a@b@c" on the second search.
        if (at <= 0 || at == value.size() - 1 || value.indexOf(QLatin1Char('@'), at + 1) >= 0)
            return QString();
        for (QChar c : value) {
            if (c.isSpace() || QStringView(u"?&#/\\,;:<>\"()[]%").contains(c))
                return QString();
        }
        return value;
    }
    case Kind::Text:
    case Kind::Secret:
        return value;
    }
    return QString();
}

QString unquoted(const QString &value)
{
    // The size check keeps a lone quote, which both starts and ends the text, from passing as a
    // pair. Only one pair is removed.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

QString fieldName(const QString &section, const QString &key)
{
    return QLatin1Char('[') + section + QLatin1String("] ") + key;
}

} // namespace

QString DeploymentSettings::defaultPath()
{
    // A variable that is set but empty counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("FOLVIA_DEPLOYMENT_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Without an application object the folder stays empty, which QDir takes as the current
    // directory.
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return QDir(folder).filePath(defaultFileName());
}

DeploymentSettings DeploymentSettings::load()
{
    return loadFromFile(defaultPath());
}

DeploymentSettings DeploymentSettings::loadFromFile(const QString &path)
{
    DeploymentSettings settings;
    QFile file(path);
    if (!file.exists()) {
        debugLog(QStringLiteral("No deployment settings file at ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(", using the defaults"));
        return settings;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(QStringLiteral("Could not read the deployment settings file ") + QDir::toNativeSeparators(path) +
                 QStringLiteral(": ") + file.errorString() + QStringLiteral(", using the defaults"));
        return settings;
    }
    return fromText(file.readAll());
}

DeploymentSettings DeploymentSettings::fromText(const QByteArray &bytes)
{
    DeploymentSettings settings;
    QString content = QString::fromUtf8(bytes);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);

    // Empty until the first section line. No row has an empty section, so a key placed earlier is
    // reported as unknown.
    QString section;
    int lineNumber = 0;
    for (const QStringView rawLine : QStringView(content).split(u'\n')) {
        ++lineNumber;
        const QString line = trimmed(rawLine.toString());
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Tested before the search for "=", so "[a=b]" is a section name. An unknown section is
        // not reported itself, but its keys are.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = trimmed(line.mid(1, line.size() - 2)).toLower();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals is -1 when there is no sign and 0 when the key is empty.
        if (equals <= 0) {
            // The line may hold a secret, so only its number is logged.
            debugLog(QStringLiteral("Deployment settings line %1 ignored: not \"key = value\"").arg(lineNumber));
            continue;
        }
        const QString key = trimmed(line.left(equals)).toLower();
        // The split is at the first "=", so "api_key = a=b" gives the value "a=b".
        const QString value = unquoted(trimmed(line.mid(equals + 1)));
        const Field *field = findField(section, key);
        if (!field) {
            // Names the key but not the value, since a misspelt key may belong to a secret.
            debugLog(QStringLiteral("Unknown deployment setting ") + fieldName(section, key));
            continue;
        }
        // Must come before accepted(), whose empty result means refused and would log this line as
        // malformed.
        if (value.isEmpty())
            continue;
        const QString stored = accepted(field->kind, value);
        if (stored.isEmpty()) {
            debugLog(QStringLiteral("Malformed deployment setting ") + fieldName(section, key) +
                     QStringLiteral(", using the default"));
            continue;
        }
        // Registered before it is stored, so redaction knows the secret by the time a caller can
        // read it from the settings.
        if (field->kind == Kind::Secret)
            registerSecret(stored);
        // When a key appears twice, the last accepted value wins.
        field->value(settings) = stored;
    }
    return settings;
}

} // namespace folvia::platform
