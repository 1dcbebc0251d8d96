// SPDX-License-Identifier: MIT
#include "similarity.h"

#include <platform/debug_log.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace folvia::ai {
namespace {

// Sums run in eight interleaved lanes so several multiply-adds are in flight
// at once (in vector registers where the processor has them); ranking a
// collection is then bound by memory, not by the latency of one long chain
// of additions. Every function here uses the same lanes in the same order, so
// a score computed while ranking equals cosineSimilarity of the same pair
// bit for bit.
constexpr std::size_t kLanes = 8;
using Lanes = std::array<double, kLanes>;

double combine(const Lanes &lanes)
{
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

struct DotAndSquares {
    double dot;
    double squares; // of b
};

#if defined(__SSE2__) || defined(_M_X64)

// A row of a collection is read once and never again, so it is asked for
// this far ahead of use; the hardware alone fetches too late to keep up.
// A prefetch never faults, also past the end of the data.
constexpr std::uintptr_t kPrefetchBytes = 2048;

void prefetch(const double *at)
{
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at) + kPrefetchBytes;
    _mm_prefetch(reinterpret_cast<const char *>(ahead), _MM_HINT_T0);
}

void store(Lanes &lanes, __m128d l01, __m128d l23, __m128d l45, __m128d l67)
{
    _mm_storeu_pd(lanes.data(), l01);
    _mm_storeu_pd(lanes.data() + 2, l23);
    _mm_storeu_pd(lanes.data() + 4, l45);
    _mm_storeu_pd(lanes.data() + 6, l67);
}

double sumOfSquares(const double *a, std::size_t n)
{
    __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const __m128d a0 = _mm_loadu_pd(a + i), a1 = _mm_loadu_pd(a + i + 2);
        const __m128d a2 = _mm_loadu_pd(a + i + 4), a3 = _mm_loadu_pd(a + i + 6);
        s0 = _mm_add_pd(s0, _mm_mul_pd(a0, a0));
        s1 = _mm_add_pd(s1, _mm_mul_pd(a1, a1));
        s2 = _mm_add_pd(s2, _mm_mul_pd(a2, a2));
        s3 = _mm_add_pd(s3, _mm_mul_pd(a3, a3));
    }
    Lanes squares;
    store(squares, s0, s1, s2, s3);
    for (; i < n; ++i)
        squares[0] += a[i] * a[i];
    return combine(squares);
}

DotAndSquares dotAndSquares(const double *a, const double *b, std::size_t n)
{
    __m128d d0 = _mm_setzero_pd(), d1 = d0, d2 = d0, d3 = d0;
    __m128d s0 = d0, s1 = d0, s2 = d0, s3 = d0;
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        prefetch(b + i);
        const __m128d b0 = _mm_loadu_pd(b + i), b1 = _mm_loadu_pd(b + i + 2);
        const __m128d b2 = _mm_loadu_pd(b + i + 4), b3 = _mm_loadu_pd(b + i + 6);
        d0 = _mm_add_pd(d0, _mm_mul_pd(_mm_loadu_pd(a + i), b0));
        d1 = _mm_add_pd(d1, _mm_mul_pd(_mm_loadu_pd(a + i + 2), b1));
        d2 = _mm_add_pd(d2, _mm_mul_pd(_mm_loadu_pd(a + i + 4), b2));
        d3 = _mm_add_pd(d3, _mm_mul_pd(_mm_loadu_pd(a + i + 6), b3));
        s0 = _mm_add_pd(s0, _mm_mul_pd(b0, b0));
        s1 = _mm_add_pd(s1, _mm_mul_pd(b1, b1));
        s2 = _mm_add_pd(s2, _mm_mul_pd(b2, b2));
        s3 = _mm_add_pd(s3, _mm_mul_pd(b3, b3));
    }
    Lanes dot;
    Lanes squares;
    store(dot, d0, d1, d2, d3);
    store(squares, s0, s1, s2, s3);
    for (; i < n; ++i) {
        dot[0] += a[i] * b[i];
        squares[0] += b[i] * b[i];
    }
    return {combine(dot), combine(squares)};
}

#else

double sumOfSquares(const double *a, std::size_t n)
{
    Lanes squares{};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k)
            squares[k] += a[i + k] * a[i + k];
    }
    for (; i < n; ++i)
        squares[0] += a[i] * a[i];
    return combine(squares);
}

DotAndSquares dotAndSquares(const double *a, const double *b, std::size_t n)
{
    Lanes dot{};
    Lanes squares{};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) {
            dot[k] += a[i + k] * b[i + k];
            squares[k] += b[i + k] * b[i + k];
        }
    }
    for (; i < n; ++i) {
        dot[0] += a[i] * b[i];
        squares[0] += b[i] * b[i];
    }
    return {combine(dot), combine(squares)};
}

#endif

double cosineOf(double dot, double squaresA, double squaresB)
{
    const double denominator = std::sqrt(squaresA) * std::sqrt(squaresB);
    if (denominator == 0)
        return 0;
    return dot / denominator;
}

void logMismatch(std::size_t a, std::size_t b)
{
    platform::debugLog(QStringLiteral("Vector dimension mismatch: %1 vs %2").arg(a).arg(b));
}

bool ranksBefore(const RankedIndex &x, const RankedIndex &y)
{
    const bool xNan = std::isnan(x.score);
    const bool yNan = std::isnan(y.score);
    if (xNan != yNan)
        return yNan;
    if (!xNan && x.score != y.score)
        return x.score > y.score;
    return x.index < y.index;
}

} // namespace

double cosineSimilarity(std::span<const double> a, std::span<const double> b)
{
    if (a.size() != b.size())
        logMismatch(a.size(), b.size());
    const std::size_t n = std::min(a.size(), b.size());
    const DotAndSquares sums = dotAndSquares(a.data(), b.data(), n);
    return cosineOf(sums.dot, sumOfSquares(a.data(), n), sums.squares);
}

std::vector<RankedIndex> topK(std::span<const double> scores, std::size_t k)
{
    std::vector<RankedIndex> ranked(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i)
        ranked[i] = {i, scores[i]};
    const std::size_t kept = std::min(k, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), ranksBefore);
    ranked.resize(kept);
    return ranked;
}

std::vector<RankedIndex> rankBySimilarity(std::span<const double> query, std::span<const Embedding> vectors,
                                          std::size_t k)
{
    std::vector<double> scores(vectors.size());
    // The query's own sum of squares is the same for every row that is as
    // long as the query; other rows go the general way.
    const double querySquares = sumOfSquares(query.data(), query.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const Embedding &row = vectors[i];
        if (row.size() != query.size()) {
            scores[i] = cosineSimilarity(query, row);
            continue;
        }
        const DotAndSquares sums = dotAndSquares(query.data(), row.data(), row.size());
        scores[i] = cosineOf(sums.dot, querySquares, sums.squares);
    }
    return topK(scores, k);
}

std::vector<RankedIndex> rankBySimilarity(std::span<const double> query, std::span<const double> rows,
                                          std::size_t dimension, std::size_t k)
{
    if (dimension == 0)
        return {};
    const std::size_t count = rows.size() / dimension;
    if (query.size() != dimension && count > 0)
        logMismatch(query.size(), dimension);
    std::vector<double> scores(count);
    scoreRows(query, rows.data(), dimension, scores);
    return topK(scores, k);
}

void scoreRows(std::span<const double> query, const double *rows, std::size_t dimension, std::span<double> scores)
{
    const std::size_t n = std::min(query.size(), dimension);
    const double querySquares = sumOfSquares(query.data(), n);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const DotAndSquares sums = dotAndSquares(query.data(), rows + i * dimension, n);
        scores[i] = cosineOf(sums.dot, querySquares, sums.squares);
    }
}

} // namespace folvia::ai
