// SPDX-License-Identifier: MIT
#include "chat_model_catalogue.h"

#include <array>

namespace folvia::ai {
namespace {

// Holds the fixed table of cloud chat models and answers questions about it in both directions:
// from a provider to its models, and from a model to its provider. The model arrays are gathered
// in kModelsByProvider, whose rows hold spans over them, so no name is copied until a lookup turns
// it into a QString. The lookups walk that table from the top and compare names exactly, which
// makes the row order part of the result.
constexpr std::array<const char16_t *, 3> kOpenAiModels{u"gpt-4o", u"gpt-4o-mini", u"o1-mini"};
constexpr std::array<const char16_t *, 5> kClaudeModels{u"claude-3-7-sonnet-latest", u"claude-3-5-sonnet-latest",
                                                        u"claude-3-5-haiku-latest", u"claude-3-sonnet-20240229",
                                                        u"claude-3-haiku-20240307"};
constexpr std::array<const char16_t *, 8> kGeminiModels{u"gemini-2.0-flash",
                                                        u"gemini-2.0-flash-exp",
                                                        u"gemini-2.0-flash-lite",
                                                        u"gemini-2.0-pro-exp-02-05",
                                                        u"gemini-2.0-flash-thinking-exp-01-21",
                                                        u"gemini-1.5-pro",
                                                        u"gemini-1.5-flash",
                                                        u"gemini-1.5-flash-8b"};
constexpr std::array<const char16_t *, 11> kGroqModels{u"llama-3.3-70b-specdec",
                                                       u"llama-3.3-70b-versatile",
                                                       u"llama-3.2-3b-preview",
                                                       u"llama-3.2-1b-preview",
                                                       u"llama-3.1-8b-instant",
                                                       u"llama3-70b-8192",
                                                       u"Deepseek-r1-distill-llama-70b",
                                                       u"Deepseek-r1-distill-qwen-32b",
                                                       u"Qwen-2.5-32b",
                                                       u"mixtral-8x7b-32768",
                                                       u"gemma2-9b-it"};

// The Local row has to stay last: providerOfModel returns as soon as it reaches that row, so the
// models of a cloud provider placed below it would be reported as Local.
constexpr std::array<ChatModelCatalogue::ProviderModels, 5> kModelsByProvider{{
    {u"OpenAI", kOpenAiModels},
    {u"Claude", kClaudeModels},
    {u"Gemini", kGeminiModels},
    {u"Groq", kGroqModels},
    {kLocalProvider, {}},
}};

} // namespace

// The span points into constant static storage, so a caller may keep it as long as the program
// runs.
std::span<const ChatModelCatalogue::ProviderModels> ChatModelCatalogue::modelsByProvider()
{
    return kModelsByProvider;
}

QStringList ChatModelCatalogue::providers()
{
    QStringList names;
    for (const ProviderModels &entry : kModelsByProvider)
        names.push_back(QString::fromUtf16(entry.provider));
    return names;
}

QStringList ChatModelCatalogue::modelsOf(const QString &provider)
{
    QStringList names;
    for (const ProviderModels &entry : kModelsByProvider) {
        // The comparison is case-sensitive: "Groq" yields its 11 names, while "groq" matches no
        // row and yields an empty list.
        if (QStringView(entry.provider) != provider)
            continue;
        for (const char16_t *model : entry.models)
            names.push_back(QString::fromUtf16(model));
        break;
    }
    return names;
}

QString providerOfModel(const QString &model)
{
    for (const ChatModelCatalogue::ProviderModels &entry : kModelsByProvider) {
        for (const char16_t *name : entry.models) {
            if (QStringView(name) == model)
                return QString::fromUtf16(entry.provider);
        }
        // Reached once the cloud rows above have been searched. "gemini-1.5-pro" returns from the
        // third row before this point; "llama3" ends here, because the start of a listed name does
        // not count as a match.
        if (QStringView(entry.provider) == QStringView(kLocalProvider))
            return QString::fromUtf16(kLocalProvider);
    }
    return QStringLiteral("OpenAI");
}

} // namespace folvia::ai
