// SPDX-License-Identifier: MIT
#include <platform/graphemes.h>

#include <QString>

#include <gtest/gtest.h>

#include <vector>

using namespace folvia::platform;

namespace {

// Boundaries are offsets in UTF-16 units, from 0 to the text's length with both ends included.
// Empty text therefore has the single entry 0.
struct Case {
    const char *name;
    QString text;
    std::vector<qsizetype> boundaries;
};

TEST(Graphemes, ExtendedClustersOfUax29)
{
    // Three emoji of two units each and two joiners of one make 8 units, so after the leading "x"
    // the cluster runs from 1 to 9.
    const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 8 units
    // Several cases turn on context, not on a single character: CR LF joins but LF CR does not,
    // and regional indicators pair off from the start, so three of them break at 4 and leave the
    // last alone.
    const std::vector<Case> cases{
        {"empty", QString(), {0}},
        {"ascii", QStringLiteral("abc"), {0, 1, 2, 3}},
        {"crlf is one", QStringLiteral("a\r\nb"), {0, 1, 3, 4}},
        {"lf cr is two", QStringLiteral("\n\r"), {0, 1, 2}},
        {"combining mark", QString::fromUtf16(u"e\u0301x"), {0, 2, 3}},
        {"two marks", QString::fromUtf16(u"a\u0308\u0323"), {0, 3}},
        {"precomposed latin", QString::fromUtf16(u"caf\u00e9"), {0, 1, 2, 3, 4}},
        {"zwj family", QStringLiteral("x") + family + QStringLiteral("y"), {0, 1, 9, 10}},
        {"skin tone", QString::fromUtf16(u"\U0001F44D\U0001F3FD!"), {0, 4, 5}},
        {"one flag", QString::fromUtf16(u"\U0001F1E9\U0001F1EA"), {0, 4}},
        {"two flags", QString::fromUtf16(u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), {0, 4, 8}},
        {"odd regional indicators pair from the left",
         QString::fromUtf16(u"\U0001F1E9\U0001F1EA\U0001F1EB"),
         {0, 4, 6}},
        {"hangul jamo", QString::fromUtf16(u"\u1100\u1161\u11A8"), {0, 3}},
        {"lone surrogates", QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00), {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(graphemeBoundaries(c.text), c.boundaries) << c.name;
        // Boundaries outnumber clusters by one, so {0, 1, 3, 4} means three clusters.
        EXPECT_EQ(graphemeCount(c.text), static_cast<qsizetype>(c.boundaries.size()) - 1) << c.name;
    }
}

// The count takes a short cut for text below U+0300; every such unit, next
// to any other, must segment as the full rules say.
TEST(Graphemes, ShortCutAgreesWithTheFullRulesBelowU0300)
{
    for (char16_t c = 0; c < 0x0300; ++c) {
        // Each unit is tried between two letters, before LF and after CR. The last two form the CR
        // LF cluster when the unit is itself CR or LF, the pair that a plain count of units would
        // get wrong.
        for (const QString &text : {QStringLiteral("a") + QChar(c) + QStringLiteral("b"),
                                    QString(QChar(c)) + QStringLiteral("\n"), QStringLiteral("\r") + QChar(c)}) {
            ASSERT_EQ(graphemeCount(text), static_cast<qsizetype>(graphemeBoundaries(text).size()) - 1)
                << "U+" << std::hex << int(c);
        }
    }
}

} // namespace
