// SPDX-License-Identifier: MIT
#include "redaction.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

namespace folvia::platform {
namespace {

QMutex &secretsMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString> &secrets()
{
    static QSet<QString> values;
    return values;
}

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const QList<Rule> &rules()
{
    static const QList<Rule> list = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        return QList<Rule>{
            // Query parameters that carry keys or tokens.
            {QRegularExpression(
                 QStringLiteral(
                     R"(([?&;](?:key|api_key|apikey|api-key|access_token|token|oauth_token|oauth_token_secret|oauth_signature|oauth_verifier|signature)=)[^&#\s"']+)"),
                 ci),
             QStringLiteral("\\1***")},
            // Authorization bearer tokens.
            {QRegularExpression(QStringLiteral(R"((Bearer\s+)[A-Za-z0-9._~+/=\-]+)"), ci), QStringLiteral("\\1***")},
            // Header or JSON fields holding keys.
            {QRegularExpression(
                 QStringLiteral(
                     R"(((?:x-api-key|x-goog-api-key|zotero-api-key|api[_-]?key|authorization)["']?\s*[:=]\s*["']?)(?!Bearer\b)[^\s"',;}]+)"),
                 ci),
             QStringLiteral("\\1***")},
            // Well-known key shapes that may be echoed in provider bodies.
            {QRegularExpression(QStringLiteral(R"(\b(sk-(?:ant-|proj-)?)[A-Za-z0-9_\-]{12,})")),
             QStringLiteral("\\1***")},
            {QRegularExpression(QStringLiteral(R"(\b(gsk_)[A-Za-z0-9]{12,})")), QStringLiteral("\\1***")},
            {QRegularExpression(QStringLiteral(R"(\bAIza[0-9A-Za-z_\-]{20,})")), QStringLiteral("AIza***")},
            {QRegularExpression(QStringLiteral(R"(\b(pa-)[A-Za-z0-9_\-]{20,})")), QStringLiteral("\\1***")},
        };
    }();
    return list;
}

} // namespace

QString redactSecrets(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    {
        QMutexLocker lock(&secretsMutex());
        for (const QString &secret : std::as_const(secrets())) {
            if (out.contains(secret))
                out.replace(secret, QStringLiteral("***"));
        }
    }
    for (const Rule &rule : rules())
        out.replace(rule.pattern, rule.replacement);
    return out;
}

void registerSecret(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.size() < 6)
        return;
    QMutexLocker lock(&secretsMutex());
    secrets().insert(trimmed);
}

void clearRegisteredSecrets()
{
    QMutexLocker lock(&secretsMutex());
    secrets().clear();
}

} // namespace folvia::platform
