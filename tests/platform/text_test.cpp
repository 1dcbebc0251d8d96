// SPDX-License-Identifier: MIT
#include <platform/text.h>

#include <gtest/gtest.h>

#include <set>

using namespace folvia::platform;

namespace {

// Tests the text helpers on UTF-16 units: the two white-space sets, trimming, collapsing of runs,
// tag removal and truncation. The set built here is an independent list of the units that
// collapse, and the predicates are compared with it over the whole 16-bit range. The trim set is
// that list plus U+0085, a difference the trimming and collapsing tests rely on as well. Inputs of
// several million characters check that the helpers cope with sizes far beyond ordinary text.
const std::set<char16_t> &collapsingSet()
{
    static const std::set<char16_t> set = [] {
        std::set<char16_t> s{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                             0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
        // The upper bound is inclusive: U+200A is the last space of the block, and the zero-width
        // U+200B after it must stay out.
        for (char16_t c = 0x2000; c <= 0x200A; ++c)
            s.insert(c);
        return s;
    }();
    return set;
}

// Builds a text from numeric units, so invisible characters can be told apart in the test source.
QString fromUnits(std::initializer_list<char16_t> units)
{
    QString out;
    for (char16_t u : units)
        out.append(QChar(u));
    return out;
}

} // namespace

TEST(WhitespaceSets, MatchTheListedCodePointsExactly)
{
    // Every UTF-16 unit, so a neighbour of a listed range (U+200B, U+2027,
    // U+180E, ...) slipping in or a listed one missing is caught.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const auto c = static_cast<char16_t>(u);
        const bool inCollapsing = collapsingSet().count(c) > 0;
        EXPECT_EQ(isRegexWhitespace(c), inCollapsing) << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(isTrimWhitespace(c), inCollapsing || c == 0x0085) << std::hex << static_cast<unsigned>(u);
    }
}

TEST(Trimmed, RemovesTheTrimSetAtBothEndsOnly)
{
    // The no-break space between a and b belongs to the trim set but has to stay, since only the
    // outer runs are removed.
    EXPECT_EQ(trimmed(fromUnits({0xFEFF, 0x85, ' ', 'a', 0xA0, 'b', 0x3000, '\n'})), fromUnits({'a', 0xA0, 'b'}));
    EXPECT_EQ(trimmed(QStringLiteral(" \t\r\n")), QString());
    EXPECT_EQ(trimmed(QString()), QString());
    EXPECT_EQ(trimmed(fromUnits({0x200B, 'x', 0x200B})),
              fromUnits({0x200B, 'x', 0x200B})); // zero-width space is not white
    EXPECT_EQ(trimmedStart(QStringLiteral("  a b  ")), QStringLiteral("a b  "));
    EXPECT_EQ(trimmedEnd(QStringLiteral("  a b  ")), QStringLiteral("  a b"));
    // U+0085 is only in the trim set, so this text is blank only if isBlank uses that set and not
    // the collapsing one.
    EXPECT_TRUE(isBlank(fromUnits({0x2003, 0x85})));
    EXPECT_FALSE(isBlank(QStringLiteral(" . ")));
}

TEST(CollapseWhitespace, EachRunBecomesOneSpace)
{
    // Collapsing does not trim: a run at either end still leaves one space, and a lone line break
    // turns into a space too.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("a  \t\n b"), QStringLiteral("a b")},
        {QStringLiteral("  lead and trail  "), QStringLiteral(" lead and trail ")},
        {fromUnits({'a', 0xA0, 0x2009, 0xFEFF, 'b'}), QStringLiteral("a b")},
        // U+0085 trims but is not in the collapsing set.
        {fromUnits({'a', 0x85, 'b'}), fromUnits({'a', 0x85, 'b'})},
        {QString(), QString()},
        {QStringLiteral("\n"), QStringLiteral(" ")},
        {QStringLiteral("no-space"), QStringLiteral("no-space")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(collapseWhitespace(c.input), c.expected) << c.input.toStdString();
}

TEST(StripTags, RemovesEveryClosedTagAndKeepsAnUnterminatedOne)
{
    // A match runs from a "<" to the next ">", across line breaks and even with nothing in
    // between. A ">" with no open "<" before it is ordinary text, as in "a > b <>c", which gives
    // "a > b c".
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("<p>Hello <b>world</b></p>"), QStringLiteral("Hello world")},
        {QStringLiteral("a <b"), QStringLiteral("a <b")},
        {QStringLiteral("<i>x</i> y < z"), QStringLiteral("x y < z")},
        // A "<" inside a tag belongs to it: "<a<b>" is one match.
        {QStringLiteral("1<a<b>2"), QStringLiteral("12")},
        {QStringLiteral("a > b <>c"), QStringLiteral("a > b c")},
        {QStringLiteral("<\n>multi-line"), QStringLiteral("multi-line")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stripTags(c.input), c.expected) << c.input.toStdString();
    // The replacement is inserted once per tag, which keeps words apart that stripTags would join:
    // here "abc" against "a b c".
    EXPECT_EQ(replaceTags(QStringLiteral("a<br>b<br/>c"), u" "), QStringLiteral("a b c"));
}

TEST(StripTags, HandlesHugeInputsWithoutRecursion)
{
    // A note with a multi-megabyte inline image, and a text full of stray "<".
    const QString image = QStringLiteral("<img src=\"data:image/png;base64,") + QString(8'000'000, QLatin1Char('A')) +
                          QStringLiteral("\">after");
    EXPECT_EQ(stripTags(image), QStringLiteral("after"));
    // No "<" here is ever closed. Searching to the end again from each of the two million would
    // take about two trillion steps, so the missing ">" must not be looked for anew each time.
    const QString strays = QString(2'000'000, QLatin1Char('<'));
    EXPECT_EQ(stripTags(strays), strays);
    EXPECT_EQ(collapseWhitespace(QString(4'000'000, QLatin1Char(' '))), QStringLiteral(" "));
}

TEST(TruncateUtf16, CountsUtf16Units)
{
    // The emoji lies outside the 16-bit range and takes a surrogate pair, so the units are a, b,
    // high, low and c: five for four characters.
    const QString text = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("c");
    EXPECT_EQ(text.size(), 5);
    // A limit of 3 keeps a, b and the high half alone. The function counts units strictly and does
    // not move the cut to a character boundary.
    EXPECT_EQ(truncateUtf16(text, 3).size(), 3); // the cut falls inside the pair
    EXPECT_EQ(truncateUtf16(text, 4), QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600"));
    EXPECT_EQ(truncateUtf16(text, 10), text);
    EXPECT_EQ(truncateUtf16(text, 0), QString());
    // A negative limit acts like zero and gives an empty text.
    EXPECT_EQ(truncateUtf16(text, -1), QString());
}
