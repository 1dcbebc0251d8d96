// SPDX-License-Identifier: MIT
#include "semantic_version.h"

namespace folvia::update {
namespace {

// Reads version texts and puts them in order of precedence. Parsing cuts the text at its
// separators, checks each part with the small character tests, and keeps the numbers as digit
// strings. The comparison relies on that checking: without leading zeros, a longer digit string is
// a larger number. Build identifiers are parsed and stored but take no part in the order.
bool isDigit(QChar c)
{
    // ASCII digits only; QChar::isDigit() would also accept the digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isIdentifierCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'-';
}

// True for empty text as well, so callers rule that out themselves.
bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// "0" or digits without a leading zero.
bool isNumber(QStringView text)
{
    return !text.isEmpty() && allDigits(text) && (text.size() == 1 || text.front() != QLatin1Char('0'));
}

// Dot-separated identifiers; numeric ones must have no leading zero when
// `strictNumbers` is set (pre-release), build identifiers may.
std::optional<QList<SemanticVersion::Identifier>> identifiers(QStringView text, bool strictNumbers)
{
    QList<SemanticVersion::Identifier> out;
    // split() keeps empty parts, so "a..b" and an empty text both yield an empty identifier and
    // are refused.
    for (QStringView part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (QChar c : part) {
            if (!isIdentifierCharacter(c))
                return std::nullopt;
        }
        const bool numeric = allDigits(part);
        // "rc.01" is refused as a pre-release, while the same text passes as build metadata; "01a"
        // is fine in both, since it is not numeric.
        if (numeric && strictNumbers && !isNumber(part))
            return std::nullopt;
        out.append({part.toString(), numeric});
    }
    return out;
}

// Digit strings without leading zeros compare by length, then by digits.
std::strong_ordering compareNumbers(const QString &a, const QString &b)
{
    // "9" is below "10" by length alone, where a plain text comparison would put it above.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    const int c = a.compare(b);
    return c <=> 0;
}

std::strong_ordering compareIdentifiers(const QList<SemanticVersion::Identifier> &a,
                                        const QList<SemanticVersion::Identifier> &b)
{
    // The first differing position decides: "alpha.1" is below "alpha.beta" because a number ranks
    // below text.
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        const auto &x = a.at(i);
        const auto &y = b.at(i);
        std::strong_ordering order = std::strong_ordering::equal;
        if (x.numeric && y.numeric)
            order = compareNumbers(x.text, y.text);
        else if (x.numeric != y.numeric)
            order = x.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = x.text.compare(y.text) <=> 0; // identifiers are ASCII: UTF-16 order is code order
        if (order != 0)
            return order;
    }
    // All shared positions are equal, so the longer list is higher: "alpha" is below "alpha.1".
    return a.size() <=> b.size();
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(QStringView text)
{
    QStringView rest = text;
    QStringView buildText;
    // The build part is cut off before the dash is looked for, because it may contain dashes
    // itself: "1.0.0+a-b" has no pre-release.
    const qsizetype plus = rest.indexOf(QLatin1Char('+'));
    const bool hasBuild = plus >= 0;
    if (hasBuild) {
        buildText = rest.mid(plus + 1);
        rest = rest.left(plus);
    }
    QStringView preText;
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    // Kept apart from preText being empty, so that "1.0.0-" reaches identifiers() and is refused
    // instead of passing as a release.
    const bool hasPre = dash >= 0;
    if (hasPre) {
        preText = rest.mid(dash + 1);
        rest = rest.left(dash);
    }
    const QList<QStringView> core = rest.split(QLatin1Char('.'));
    if (core.size() != 3)
        return std::nullopt;
    for (QStringView number : core) {
        if (!isNumber(number))
            return std::nullopt;
    }

    SemanticVersion version;
    version.m_text = text.toString();
    version.m_major = core.at(0).toString();
    version.m_minor = core.at(1).toString();
    version.m_patch = core.at(2).toString();
    if (hasPre) {
        auto parsed = identifiers(preText, true);
        if (!parsed)
            return std::nullopt;
        version.m_preRelease = std::move(*parsed);
    }
    if (hasBuild) {
        auto parsed = identifiers(buildText, false);
        if (!parsed)
            return std::nullopt;
        version.m_build = std::move(*parsed);
    }
    return version;
}

std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b)
{
    // The first unequal number decides, so 1.10.0 is above 1.9.5 whatever the patch numbers are.
    for (auto order : {compareNumbers(a.m_major, b.m_major), compareNumbers(a.m_minor, b.m_minor),
                       compareNumbers(a.m_patch, b.m_patch)}) {
        if (order != 0)
            return order;
    }
    // Settled before the lists are compared, since compareIdentifiers() would rank the empty list
    // of a release below its pre-releases.
    const bool aPre = !a.m_preRelease.isEmpty();
    const bool bPre = !b.m_preRelease.isEmpty();
    if (aPre != bPre)
        return aPre ? std::strong_ordering::less : std::strong_ordering::greater;
    return compareIdentifiers(a.m_preRelease, b.m_preRelease);
}

} // namespace folvia::update
