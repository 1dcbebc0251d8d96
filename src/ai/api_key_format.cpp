// SPDX-License-Identifier: MIT
#include "api_key_format.h"

namespace folvia::ai {
namespace {

constexpr qsizetype kMinimumKeyLength = 20;

bool hasPrefixAndLength(const QString &key, QLatin1String prefix)
{
    return key.startsWith(prefix) && key.size() >= kMinimumKeyLength;
}

} // namespace

bool isValidApiKeyFormat(const QString &provider, const QString &key)
{
    if (key.isEmpty())
        return false;
    if (provider == QLatin1String("OpenAI"))
        return hasPrefixAndLength(key, QLatin1String("sk-"));
    if (provider == QLatin1String("Groq"))
        return hasPrefixAndLength(key, QLatin1String("gsk_"));
    if (provider == QLatin1String("Claude"))
        return hasPrefixAndLength(key, QLatin1String("sk-ant-"));
    if (provider == QLatin1String("Gemini"))
        return key.size() >= kMinimumKeyLength;
    return provider == QLatin1String("Local");
}

std::optional<QString> apiKeyFormatProblem(const QString &provider, const QString &key)
{
    if (isValidApiKeyFormat(provider, key))
        return std::nullopt;
    if (key.isEmpty())
        return QStringLiteral("Enter the key.");
    const QString length = QString::number(kMinimumKeyLength);
    auto prefixed = [&](const QString &prefix) {
        return QStringLiteral("A %1 key starts with \"%2\" and has at least %3 characters.")
            .arg(provider, prefix, length);
    };
    if (provider == QLatin1String("OpenAI"))
        return prefixed(QStringLiteral("sk-"));
    if (provider == QLatin1String("Groq"))
        return prefixed(QStringLiteral("gsk_"));
    if (provider == QLatin1String("Claude"))
        return prefixed(QStringLiteral("sk-ant-"));
    if (provider == QLatin1String("Gemini"))
        return QStringLiteral("A Gemini key has at least %1 characters.").arg(length);
    return QStringLiteral("Keys for this provider cannot be stored.");
}

} // namespace folvia::ai
