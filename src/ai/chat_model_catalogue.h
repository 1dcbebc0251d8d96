// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace folvia::ai {

// The chat providers the AI service dispatches on and their model ids, in the
// order the settings list them. "Local" has no fixed models: the local
// server reports its own.
class ChatModelCatalogue {
public:
    struct ProviderModels {
        const char16_t *provider;
        std::span<const char16_t *const> models;
    };

    // Every provider with its models, both in table order.
    static std::span<const ProviderModels> modelsByProvider();
    // The provider names in table order.
    static QStringList providers();
    // The models of a provider named exactly; empty for "Local" and for an
    // unknown name.
    static QStringList modelsOf(const QString &provider);
};

inline constexpr auto kLocalProvider = u"Local";

// The provider of a chat model: the first provider, in table order, that
// lists the name exactly; every name no cloud provider lists (for example
// "gpt-4") belongs to "Local".
QString providerOfModel(const QString &model);

} // namespace folvia::ai
