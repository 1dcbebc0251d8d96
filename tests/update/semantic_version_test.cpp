// SPDX-License-Identifier: MIT
#include <update/semantic_version.h>

#include <gtest/gtest.h>

using folvia::update::SemanticVersion;

namespace {

// Checks which texts parse as a version, how identifiers are split and typed, and how two versions
// compare. The helper turns a literal into a version for the later tests; a literal that does not
// parse is reported and replaced by 0.0.0, so the test goes on instead of reading an empty
// optional. The grammar test calls the parser directly because there a refusal is a valid result.
SemanticVersion v(const char *text)
{
    auto parsed = SemanticVersion::parse(QString::fromLatin1(text));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*SemanticVersion::parse(u"0.0.0"));
}

} // namespace

TEST(SemanticVersion, AcceptsOnlyTheSemanticVersioningForm)
{
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"1.4.2", true},
        {"0.0.0", true},
        {"1.4.2-beta.1", true},
        {"1.4.2+b.5", true},
        {"1.4.2-rc.1+x", true},
        {"1.0.0-alpha-1.x-y", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0-x.7.z.92", true},
        {"1.0.0+20130313144700", true},
        {"1.0.0+001", true}, // build identifiers may have leading zeros
        {"1.0.0-0a", true},  // not a number: a text identifier
        {"1.0.0+exp.sha.5114f85", true},
        {"99999999999999999999999.0.0", true},
        {"v1.4.2", false},
        {"1.4", false},
        {"1", false},
        {"", false},
        {"1.4.2.", false},
        {"1.4.2.0", false},
        {"1..2", false},
        {" 1.4.2", false},
        {"1.4.2 ", false},
        {"1.4.2-", false},
        {"1.4.2+", false},
        {"1.4.2-a..b", false},
        {"1.4.2-a.", false},
        {"1.4.2+a..b", false},
        {"1.4.2-a_b", false},
        {"1.4.2+a+b", false},
        {"01.4.2", false}, // leading zeros in the numbers
        {"1.04.2", false},
        {"1.4.02", false},
        {"1.0.0-01", false}, // and in numeric pre-release identifiers
        {"1.0.0-alpha.01", false},
        {"-1.0.0", false},
        {"1.-1.0", false},
        {"1.0.0-é", false},
        {"１.0.0", false}, // full-width digit
        {"1.0.0/../x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Two rows hold characters outside ASCII. Read as Latin-1, the full-width digit would
        // become several other characters and the row would no longer test it.
        const auto parsed = SemanticVersion::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            // An accepted text must come back unchanged, including build identifiers and numbers
            // too long for 64 bits.
            EXPECT_EQ(parsed->text(), QString::fromUtf8(c.text));
        }
    }
}

TEST(SemanticVersion, IdentifiersAreNumbersOrTexts)
{
    // The pre-release splits into alpha, 10 and 0a. Only 10 is numeric, as 0a contains a letter.
    // The build part keeps its leading zeros because it is held as text.
    const SemanticVersion version = v("1.2.3-alpha.10.0a+build.007");
    EXPECT_EQ(version.major(), "1");
    EXPECT_EQ(version.minor(), "2");
    EXPECT_EQ(version.patch(), "3");
    // ASSERT, since the at() calls below need three entries.
    ASSERT_EQ(version.preRelease().size(), 3);
    EXPECT_FALSE(version.preRelease().at(0).numeric);
    EXPECT_TRUE(version.preRelease().at(1).numeric);
    EXPECT_FALSE(version.preRelease().at(2).numeric);
    ASSERT_EQ(version.build().size(), 2);
    EXPECT_EQ(version.build().at(1).text, "007");
}

TEST(SemanticVersion, PrecedenceFollowsTheNumbersThenThePreRelease)
{
    // Each line: lower < higher.
    const std::pair<const char *, const char *> ordered[] = {
        {"1.9.0", "1.10.0"},
        {"1.0.0", "2.0.0"},
        {"2.0.0", "2.1.0"},
        {"2.1.0", "2.1.1"},
        {"0.9.9", "1.0.0"},
        {"1.2.0-beta", "1.2.0"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta", "1.0.0-beta.2"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.2.0-2", "1.2.0-10"},
        {"1.2.0-999", "1.2.0-a"},                                 // numbers below texts
        {"1.2.0-A", "1.2.0-a"},                                   // texts by character codes
        {"1.2.0-a-b", "1.2.0-ab"},                                // '-' is below letters
        {"18446744073709551615.0.0", "18446744073709551616.0.0"}, // beyond 64 bits
        {"1.0.0-18446744073709551616", "1.0.0-18446744073709551617"},
        {"9.0.0", "10.0.0"},
    };
    for (const auto &[lower, higher] : ordered) {
        SCOPED_TRACE(std::string(lower) + " < " + higher);
        // Both directions and equality are checked, so an operator with a constant answer cannot
        // pass. For beta.2 and beta.11 the numbers 2 and 11 decide; as text, 11 would sort first.
        EXPECT_TRUE(v(lower) < v(higher));
        EXPECT_TRUE(v(higher) > v(lower));
        EXPECT_FALSE(v(lower) == v(higher));
    }
}

TEST(SemanticVersion, BuildMetadataDoesNotCount)
{
    const std::pair<const char *, const char *> equal[] = {
        {"1.2.0", "1.2.0"},
        {"1.2.0+1", "1.2.0"},
        {"1.2.0+1", "1.2.0+2"},
        {"1.2.0-rc.1+a", "1.2.0-rc.1+b.c"},
    };
    for (const auto &[a, b] : equal) {
        SCOPED_TRACE(std::string(a) + " == " + b);
        EXPECT_TRUE(v(a) == v(b));
        // Two versions that differ only in build metadata must be equal and also unordered, so
        // that == and > agree.
        EXPECT_FALSE(v(a) > v(b));
        EXPECT_FALSE(v(b) > v(a));
    }
}
