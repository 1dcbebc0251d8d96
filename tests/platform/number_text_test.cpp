// SPDX-License-Identifier: MIT
#include <platform/number_text.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace folvia::platform;

// Pins down the text form of doubles and the parsing of doubles and integers. formatDouble has to
// write the fewest digits that still identify the value, and parseDouble has to turn that text
// back into the same bits. Both parsers trim outer white space, then accept the whole remaining
// text or return no value.
TEST(FormatDouble, WritesTheShortestTextInTheDocumentedForm)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit on both sides of the switches to exponent form: 1e20 is written out but 1e21
    // is not, and 1e-6 is written out but 1e-7 is not. Whole numbers written out keep a trailing
    // ".0", and negative zero keeps its sign.
    const struct {
        double value;
        const char *expected;
    } cases[] = {
        {600, "600.0"},
        {100000, "100000.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e20, "100000000000000000000.0"},
        // Shortest digits padded with zeros, not the exact binary expansion.
        {1.2345678901234567e20, "123456789012345670000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {-2.5e-7, "-2.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {123.456, "123.456"},
        {std::nan(""), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDouble(c.value), QLatin1String(c.expected)) << c.expected;
}

TEST(FormatDouble, RoundTripsThroughParseDouble)
{
    // The fixed seed gives the same sequence in each run, so a failing value can be reproduced.
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns spread over all exponents and reach extremes that random numbers
        // from an ordinary range would hardly touch.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // NaN has many bit patterns but a single text, so its bits cannot survive the round trip.
        if (std::isnan(value))
            continue;
        const auto back = parseDouble(formatDouble(value));
        ASSERT_TRUE(back.has_value()) << formatDouble(value).toStdString();
        // Bytes are compared because == treats 0.0 and -0.0 as equal and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << formatDouble(value).toStdString();
    }
}

TEST(ParseDouble, AcceptsNumbersAndRejectsEverythingElse)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Numbers out of range are accepted: 1e400 becomes infinity and 1e-400 becomes zero. With only
    // zero digits, even the exponent 999999 leaves the value at zero.
    const struct {
        const char *text;
        double expected;
    } accepted[] = {
        {"600.0", 600},      {" 1.5 ", 1.5}, {"\t-2\n", -2},   {"+3", 3},       {".5", 0.5},
        {"5.", 5},           {"1E5", 1e5},   {"2e-3", 2e-3},   {"1e+21", 1e21}, {"Infinity", inf},
        {"-Infinity", -inf}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0},   {"0.000e999999", 0},
    };
    for (const auto &c : accepted) {
        const auto value = parseDouble(QString::fromLatin1(c.text));
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.expected) << c.text;
    }
    // These two cannot go in the table: NaN is unequal to itself, and -0.0 equals 0.0, so only its
    // sign bit tells them apart.
    EXPECT_TRUE(std::isnan(*parseDouble(QStringLiteral("NaN"))));
    EXPECT_TRUE(std::signbit(*parseDouble(QStringLiteral("-0.0"))));
    // Trimming uses the program's trim set, no-break spaces included.
    EXPECT_EQ(parseDouble(QChar(0xA0) + QStringLiteral("7") + QChar(0xFEFF)), 7.0);

    // The special names are matched by exact case, so "inf", "nan" and "infinity" fail although
    // "Infinity" and "NaN" pass.
    for (const char *text : {"", " ", "abc", "1.5x", "1e", "e5", "inf", "nan", "infinity", "0x10", "--1", "+-1", "1,5",
                             "1 5", "Infinity!", "."}) {
        EXPECT_FALSE(parseDouble(QString::fromLatin1(text)).has_value()) << text;
    }
    EXPECT_FALSE(parseDouble(QStringLiteral("1") + QChar(0x0661)).has_value()); // Arabic-Indic digit
}

TEST(ParseInt, AcceptsOptionalSignAndDecimalDigitsOnly)
{
    EXPECT_EQ(parseInt(QStringLiteral("2")), 2);
    EXPECT_EQ(parseInt(QStringLiteral(" -17 ")), -17);
    EXPECT_EQ(parseInt(QStringLiteral("+5")), 5);
    EXPECT_EQ(parseInt(QStringLiteral("007")), 7);
    EXPECT_EQ(parseInt(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    // The lowest value has a magnitude one above the highest, so reading the digits as a positive
    // qint64 and negating afterwards would overflow.
    EXPECT_EQ(parseInt(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // 9223372036854775808 is one past the maximum and has to be rejected, not clamped or wrapped.
    for (const char *text :
         {"", "-", "+", "1.0", "1e3", "0x1F", "abc", "1 2", "--1", "+-1", "9223372036854775808", "2a"}) {
        EXPECT_FALSE(parseInt(QString::fromLatin1(text)).has_value()) << text;
    }
}
