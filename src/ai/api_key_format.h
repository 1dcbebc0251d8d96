// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

namespace folvia::ai {

// A local check of a chat provider's key, without asking the provider: the
// vendor's documented key prefix and a minimum length of 20 characters
// ("OpenAI" "sk-", "Groq" "gsk_", "Claude" "sk-ant-"), any key of 20
// characters for "Gemini", any non-empty text for "Local" (its slot holds the
// server's address). An empty key and an unknown provider name never pass;
// names are compared exactly.
bool isValidApiKeyFormat(const QString &provider, const QString &key);

// What is wrong with a key that fails isValidApiKeyFormat, in words for the
// user; none for a key that passes.
std::optional<QString> apiKeyFormatProblem(const QString &provider, const QString &key);

} // namespace folvia::ai
