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

} // namespace folvia::ai
