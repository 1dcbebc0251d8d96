// SPDX-License-Identifier: MIT
#include "redaction.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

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

// A pattern, what its match becomes, and words of which every match holds
// one (in any case when the pattern ignores case): a text without any of
// them is not searched, so most lines never run, or compile, an expression.
struct Rule {
    QRegularExpression pattern;
    QString replacement;
    QStringList words;

    bool mayMatch(const QString &text) const
    {
        const Qt::CaseSensitivity cs = pattern.patternOptions().testFlag(QRegularExpression::CaseInsensitiveOption)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
        return std::any_of(words.begin(), words.end(), [&](const QString &word) { return text.contains(word, cs); });
    }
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
             QStringLiteral("\\1***"),
             {QStringLiteral("key"), QStringLiteral("token"), QStringLiteral("signature"), QStringLiteral("verifier")}},
            // Authorization bearer tokens.
            {QRegularExpression(QStringLiteral(R"((Bearer\s+)[A-Za-z0-9._~+/=\-]+)"), ci),
             QStringLiteral("\\1***"),
             {QStringLiteral("bearer")}},
            // Header or JSON fields holding keys.
            {QRegularExpression(
                 QStringLiteral(
                     R"(((?:x-api-key|x-goog-api-key|zotero-api-key|api[_-]?key|authorization)["']?\s*[:=]\s*["']?)(?!Bearer\b)[^\s"',;}]+)"),
                 ci),
             QStringLiteral("\\1***"),
             {QStringLiteral("key"), QStringLiteral("authorization")}},
            // Well-known key shapes that may be echoed in provider bodies.
            {QRegularExpression(QStringLiteral(R"(\b(sk-(?:ant-|proj-)?)[A-Za-z0-9_\-]{12,})")),
             QStringLiteral("\\1***"),
             {QStringLiteral("sk-")}},
            {QRegularExpression(QStringLiteral(R"(\b(gsk_)[A-Za-z0-9]{12,})")),
             QStringLiteral("\\1***"),
             {QStringLiteral("gsk_")}},
            {QRegularExpression(QStringLiteral(R"(\bAIza[0-9A-Za-z_\-]{20,})")),
             QStringLiteral("AIza***"),
             {QStringLiteral("AIza")}},
            {QRegularExpression(QStringLiteral(R"(\b(pa-)[A-Za-z0-9_\-]{20,})")),
             QStringLiteral("\\1***"),
             {QStringLiteral("pa-")}},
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
    for (const Rule &rule : rules()) {
        if (rule.mayMatch(out))
            out.replace(rule.pattern, rule.replacement);
    }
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
