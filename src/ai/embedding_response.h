// SPDX-License-Identifier: MIT
#pragma once

#include "embedding.h"

#include <QByteArray>

#include <cstddef>

namespace folvia::ai {

// Where a provider's answer keeps its vectors.
enum class EmbeddingResponseShape {
    DataList,        // {"data": [{"embedding": [numbers]}, ...]}: OpenAI, Voyage
    EmbeddingValues, // {"embedding": {"values": [numbers]}}: Google
};

struct ParsedEmbeddings {
    bool json = false;       // the body is well-formed UTF-8 JSON
    bool wellShaped = false; // every vector, and every element around one, is where the shape puts it
    bool hasData = false;    // DataList: "data" is a list
    std::size_t dataElements = 0;
    Embeddings vectors;
};

// Reads the vectors straight out of the body, without building a JSON tree
// first: a full OpenAI answer runs to tens of megabytes of numbers. Members
// other than the ones the shape names are skipped. dimensionHint, when not 0,
// is the length each vector is expected to have (space is reserved for it).
ParsedEmbeddings parseEmbeddingResponse(const QByteArray &body, EmbeddingResponseShape shape,
                                        std::size_t dimensionHint = 0);

} // namespace folvia::ai
