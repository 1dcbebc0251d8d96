// SPDX-License-Identifier: MIT
#pragma once

#include "embedding.h"

#include <cstddef>
#include <span>
#include <vector>

namespace folvia::ai {

// The cosine of the angle between two vectors: the dot product over the
// product of the two lengths. Vectors of different lengths are compared on
// their common start (with a debug line); a zero vector gives 0, a NaN
// element NaN.
double cosineSimilarity(std::span<const double> a, std::span<const double> b);

struct RankedIndex {
    std::size_t index; // position in the ranked input
    double score;
};

// The k highest scores, highest first. Equal scores keep their input order;
// NaN scores rank below every number.
std::vector<RankedIndex> topK(std::span<const double> scores, std::size_t k);

// Every vector scored against the query with cosineSimilarity (the same
// value, bit for bit), then topK.
std::vector<RankedIndex> rankBySimilarity(std::span<const double> query, std::span<const Embedding> vectors,
                                          std::size_t k);

// The same over rows held back to back in one block: row i is
// rows[i * dimension, (i + 1) * dimension). A query of another length is
// compared on the common start of each row, with one debug line per call.
std::vector<RankedIndex> rankBySimilarity(std::span<const double> query, std::span<const double> rows,
                                          std::size_t dimension, std::size_t k);

// The scores of rankBySimilarity over a block, without the ranking: scores[i]
// is the similarity of row i (as many rows as scores holds) to the query's
// first dimension elements. Logs nothing; the caller checks the lengths.
void scoreRows(std::span<const double> query, const double *rows, std::size_t dimension, std::span<double> scores);

} // namespace folvia::ai
