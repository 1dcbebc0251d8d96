// SPDX-License-Identifier: MIT
#include <ai/similarity.h>

#include <platform/debug_log.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace folvia;
using namespace folvia::ai;

namespace {

// Checks cosineSimilarity alone first, then the ranking functions built around it. A table of
// small vectors pins the angles and edge cases, and a captured debug log pins the handling of
// unequal lengths. The order given by topK is checked by hand before it serves as the yardstick
// for rankBySimilarity, which must reach the same result from separate rows and from one flat
// block.
TEST(CosineSimilarity, KnownAngles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<double> a;
        std::vector<double> b;
        double expected;
    };
    const std::vector<Case> cases{
        {"equal", {0.3, -1.2, 4.5, 0.25, 7}, {0.3, -1.2, 4.5, 0.25, 7}, 1.0},
        {"scaled", {1, 2, 3}, {2, 4, 6}, 1.0},
        {"opposite", {1, -2, 3, 0.5}, {-1, 2, -3, -0.5}, -1.0},
        {"orthogonal", {1, 0, 0}, {0, 5, 0}, 0.0},
        {"zero vector", {0, 0, 0}, {1, 2, 3}, 0.0},
        {"both zero", {0, 0}, {0, 0}, 0.0},
        {"empty", {}, {}, 0.0},
        {"45 degrees", {1, 0}, {1, 1}, 1 / std::sqrt(2.0)},
        {"nan element", {1, nan, 3}, {1, 2, 3}, nan},
    };
    for (const Case &c : cases) {
        const double got = cosineSimilarity(c.a, c.b);
        // NaN differs from every number, itself included, so EXPECT_NEAR would fail even on the
        // right answer.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name;
        else
            EXPECT_NEAR(got, c.expected, 1e-12) << c.name;
    }
}

TEST(CosineSimilarity, DifferentLengthsCompareTheCommonStartAndLog)
{
    platform::DebugLogCapture log;
    const std::vector<double> a{1, 2, 3};
    const std::vector<double> b{3, 2, 1, 100, -100};
    const std::vector<double> bStart{3, 2, 1};
    const double similarity = cosineSimilarity(a, b);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Vector dimension mismatch: 3 vs 5")});
    EXPECT_EQ(similarity, cosineSimilarity(a, bStart));
    // The dot product is 1*3 + 2*2 + 3*1 = 10, and both squared norms are 1 + 4 + 9 = 14.
    EXPECT_NEAR(similarity, 10.0 / 14.0, 1e-12);
}

TEST(Ranking, TopKHighestFirstTiesInInputOrderNanLast)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> scores{0.1, 0.9, nan, 0.9, 0.5, -1, 0.7};
    std::vector<std::size_t> order;
    for (const RankedIndex &r : topK(scores, 5))
        order.push_back(r.index);
    // 0.9 stands at 1 and 3, then come 0.7 at 6, 0.5 at 4 and 0.1 at 0.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 6, 4, 0}));

    order.clear();
    for (const RankedIndex &r : topK(scores, 50))
        order.push_back(r.index);
    // A limit above the seven scores returns them all; -1 still ranks ahead of the NaN at index 2.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 6, 4, 0, 5, 2}));
    EXPECT_TRUE(topK({}, 5).empty());
}

TEST(Ranking, ScoresEqualCosineSimilarityInBothLayouts)
{
    constexpr std::size_t kDimension = 37; // not a multiple of the lanes
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> query(kDimension);
    for (double &x : query)
        x = value(random);
    std::vector<Embedding> rows(60, Embedding(kDimension));
    std::vector<double> block;
    for (Embedding &row : rows) {
        for (double &x : row)
            x = value(random);
        // Rows lie end to end, so row r starts at element r * 37 of the block.
        block.insert(block.end(), row.begin(), row.end());
    }

    std::vector<double> scores;
    for (const Embedding &row : rows)
        scores.push_back(cosineSimilarity(query, row));
    const auto expected = topK(scores, 5);
    // The loops below index into expected, so a short list has to end the test here.
    ASSERT_EQ(expected.size(), 5u);

    for (const auto &ranked : {rankBySimilarity(query, rows, 5), rankBySimilarity(query, block, kDimension, 5)}) {
        ASSERT_EQ(ranked.size(), 5u);
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            EXPECT_EQ(ranked[i].index, expected[i].index);
            EXPECT_EQ(ranked[i].score, expected[i].score); // bit for bit
        }
    }
}

} // namespace
