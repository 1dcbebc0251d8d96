// SPDX-License-Identifier: MIT
// Cosine top-5 ranking against one query: over one item's chunks, and over a
// whole collection's 20,000 vectors of 1,536 doubles (about 245 MB, far more
// than any cache). Ranking that large a set is bound by memory, so the
// benchmark also times one plain sequential read of the same bytes (the
// anchor, run beside it); the ranking should take at most 1.5 times as long.

#include "bench_main.h"

#include <ai/similarity.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace folvia;

namespace {

constexpr std::size_t kDimension = 1536;
constexpr std::size_t kCollectionVectors = 20'000;
constexpr std::size_t kItemVectors = 40;

std::vector<double> randomDoubles(std::size_t count, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> values(count);
    for (double &x : values)
        x = value(random);
    return values;
}

const std::vector<double> &query()
{
    static const std::vector<double> values = randomDoubles(kDimension, 1);
    return values;
}

// The collection as one block, rows back to back.
const std::vector<double> &collectionBlock()
{
    static const std::vector<double> values = randomDoubles(kCollectionVectors * kDimension, 2);
    return values;
}

// The collection as separate vectors, as they come out of the store.
const std::vector<ai::Embedding> &collectionRows()
{
    static const std::vector<ai::Embedding> rows = [] {
        std::vector<ai::Embedding> list;
        list.reserve(kCollectionVectors);
        const std::vector<double> &block = collectionBlock();
        for (std::size_t i = 0; i < kCollectionVectors; ++i)
            list.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(i * kDimension),
                              block.begin() + static_cast<std::ptrdiff_t>((i + 1) * kDimension));
        return list;
    }();
    return rows;
}

void setBytes(benchmark::State &state, std::size_t vectors)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vectors * kDimension * sizeof(double)));
}

// The floor: every byte of the block read once, in order, and nothing
// written: 16-byte loads folded into four independent sums (so the loads
// never wait on one another), the widest loads every x86-64 has.
void BM_SequentialRead(benchmark::State &state)
{
    using Lanes = std::uint64_t __attribute__((vector_size(16)));
    const std::vector<double> &block = collectionBlock();
    const auto *bytes = reinterpret_cast<const unsigned char *>(block.data());
    const std::size_t size = block.size() * sizeof(double);
    const std::size_t whole = size - size % (4 * sizeof(Lanes));
    for (auto _ : state) {
        Lanes a{}, b{}, c{}, d{};
        for (std::size_t offset = 0; offset < whole; offset += 4 * sizeof(Lanes)) {
            Lanes x, y, z, w;
            std::memcpy(&x, bytes + offset, sizeof(Lanes));
            std::memcpy(&y, bytes + offset + sizeof(Lanes), sizeof(Lanes));
            std::memcpy(&z, bytes + offset + 2 * sizeof(Lanes), sizeof(Lanes));
            std::memcpy(&w, bytes + offset + 3 * sizeof(Lanes), sizeof(Lanes));
            a += x;
            b += y;
            c += z;
            d += w;
        }
        Lanes sum = a + b + c + d;
        for (std::size_t offset = whole; offset < size; ++offset)
            sum[0] += bytes[offset];
        benchmark::DoNotOptimize(sum);
    }
    setBytes(state, kCollectionVectors);
}

void BM_RankCollectionBlock(benchmark::State &state)
{
    const std::vector<double> &block = collectionBlock();
    for (auto _ : state) {
        auto top = ai::rankBySimilarity(query(), block, kDimension, 5);
        benchmark::DoNotOptimize(top.data());
    }
    setBytes(state, kCollectionVectors);
}

void BM_RankCollectionRows(benchmark::State &state)
{
    const std::vector<ai::Embedding> &rows = collectionRows();
    for (auto _ : state) {
        auto top = ai::rankBySimilarity(query(), rows, 5);
        benchmark::DoNotOptimize(top.data());
    }
    setBytes(state, kCollectionVectors);
}

void BM_RankItemChunks(benchmark::State &state)
{
    static const std::vector<ai::Embedding> rows(collectionRows().begin(),
                                                 collectionRows().begin() + static_cast<std::ptrdiff_t>(kItemVectors));
    for (auto _ : state) {
        auto top = ai::rankBySimilarity(query(), rows, 5);
        benchmark::DoNotOptimize(top.data());
    }
    setBytes(state, kItemVectors);
}

} // namespace

BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankCollectionBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankCollectionRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankItemChunks)->Unit(benchmark::kMicrosecond);

FOLVIA_BENCHMARK_MAIN();
