// SPDX-License-Identifier: MIT
#include "embedding_model_catalogue.h"

#include <platform/errors.h>

#include <array>

namespace folvia::ai {
namespace {

// Answers which providers and models exist, how long a model's vectors are and who offers a model,
// all from constant tables built at compile time. One table groups models by provider and the
// other gives lengths by model; only the model name links them, so a new model needs an entry in
// both. Every lookup is a linear scan in table order through sameName, so names must match
// exactly, case included.
constexpr std::array<const char16_t *, 3> kOpenAiModels{u"text-embedding-3-small", u"text-embedding-3-large",
                                                        u"text-embedding-ada-002"};
constexpr std::array<const char16_t *, 1> kGoogleModels{u"text-embedding-004"};
constexpr std::array<const char16_t *, 3> kVoyageModels{u"voyage-3-lite", u"voyage-3", u"voyage-3-large"};

constexpr std::array<EmbeddingModelCatalogue::ProviderModels, 3> kModelsByProvider{{
    {u"OpenAI", kOpenAiModels},
    {u"Google", kGoogleModels},
    {u"Voyage", kVoyageModels},
}};

// A model offered above but absent here would make embeddingDimensionOf throw. The array size must
// equal the number of rows, as a larger one leaves zeroed entries at the end.
constexpr std::array<EmbeddingModelCatalogue::ModelDimension, 9> kDimensions{{
    {u"text-embedding-3-small", 1536},
    {u"text-embedding-3-large", 3072},
    {u"text-embedding-ada-002", 1536},
    {u"text-embedding-001", 768},
    {u"text-embedding-002", 768},
    {u"text-embedding-004", 768},
    {u"voyage-3-lite", 512},
    {u"voyage-3", 1024},
    {u"voyage-3-large", 1024},
}};

bool sameName(const char16_t *entry, const QString &name)
{
    return QStringView(entry) == name;
}

} // namespace

// The span points into static storage, so callers may keep it.
std::span<const EmbeddingModelCatalogue::ProviderModels> EmbeddingModelCatalogue::modelsByProvider()
{
    return kModelsByProvider;
}

std::span<const EmbeddingModelCatalogue::ModelDimension> EmbeddingModelCatalogue::dimensions()
{
    return kDimensions;
}

QStringList EmbeddingModelCatalogue::providers()
{
    QStringList names;
    for (const ProviderModels &entry : kModelsByProvider)
        names.push_back(QString::fromUtf16(entry.provider));
    return names;
}

// Case counts: "OpenAI" gives three names, "openai" an empty list.
QStringList EmbeddingModelCatalogue::modelsOf(const QString &provider)
{
    QStringList names;
    for (const ProviderModels &entry : kModelsByProvider) {
        if (!sameName(entry.provider, provider))
            continue;
        for (const char16_t *model : entry.models)
            names.push_back(QString::fromUtf16(model));
        break;
    }
    return names;
}

int embeddingDimensionOf(const QString &model)
{
    for (const EmbeddingModelCatalogue::ModelDimension &entry : kDimensions) {
        if (sameName(entry.model, model))
            return entry.dimension;
    }
    throw platform::AppError(QStringLiteral("Unknown model dimension for model: ") + model);
}

// Finds offered models only: "voyage-3" gives "Voyage", while "text-embedding-001" throws although
// it has a dimension.
QString embeddingProviderOfModel(const QString &model)
{
    for (const EmbeddingModelCatalogue::ProviderModels &entry : kModelsByProvider) {
        for (const char16_t *name : entry.models) {
            if (sameName(name, model))
                return QString::fromUtf16(entry.provider);
        }
    }
    throw platform::AppError(QStringLiteral("No embedding provider offers the model: ") + model);
}

} // namespace folvia::ai
