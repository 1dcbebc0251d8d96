// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <span>

namespace folvia::ai {

// The fixed table of embedding providers and their models, and the length
// every vector of a model must have. Read-only; lookups never touch the
// network or the preferences.
class EmbeddingModelCatalogue {
public:
    struct ProviderModels {
        const char16_t *provider; // display name, as stored in embedding-provider
        std::span<const char16_t *const> models;
    };
    struct ModelDimension {
        const char16_t *model;
        int dimension;
    };

    // Provider display name to its model names, both in table order.
    static std::span<const ProviderModels> modelsByProvider();
    // Model name to vector length. Holds two older models that no provider
    // offers any more; a stored configuration naming them still works.
    static std::span<const ModelDimension> dimensions();

    // The provider display names in table order.
    static QStringList providers();
    // The models of a provider given by display name (exactly); empty for an
    // unknown provider.
    static QStringList modelsOf(const QString &provider);
};

// The vector length of a model. Throws AppError "Unknown model dimension for
// model: " + model for a model the table lacks.
int embeddingDimensionOf(const QString &model);

// The first provider, in table order, that offers exactly this model name.
// Throws AppError for a name that no provider offers.
QString embeddingProviderOfModel(const QString &model);

} // namespace folvia::ai
