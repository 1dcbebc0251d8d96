// SPDX-License-Identifier: MIT
#include "text.h"

namespace folvia::platform {

bool isRegexWhitespace(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    // This also turns down U+0085, the one character isTrimWhitespace() adds back.
    if (c < 0x00A0)
        return false;
    switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isTrimWhitespace(char16_t c)
{
    return c == 0x0085 || isRegexWhitespace(c);
}

namespace {

// Gives text.size() when every character is in the trim set; isBlank() relies on that, and so an
// empty text is blank.
qsizetype firstNonTrim(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isTrimWhitespace(text[i].unicode()))
        ++i;
    return i;
}

// The lower bound keeps the two scans from crossing. For three spaces trimmed() passes from = 3,
// the result is 3, and the length it cuts is 0 rather than negative.
qsizetype endOfNonTrim(QStringView text, qsizetype from)
{
    qsizetype end = text.size();
    while (end > from && isTrimWhitespace(text[end - 1].unicode()))
        --end;
    return end;
}

} // namespace

QString trimmed(const QString &text)
{
    const qsizetype begin = firstNonTrim(text);
    const qsizetype end = endOfNonTrim(text, begin);
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

QString trimmedStart(const QString &text)
{
    const qsizetype begin = firstNonTrim(text);
    return begin == 0 ? text : text.mid(begin);
}

QString trimmedEnd(const QString &text)
{
    const qsizetype end = endOfNonTrim(text, 0);
    return end == text.size() ? text : text.left(end);
}

bool isBlank(QStringView text)
{
    return firstNonTrim(text) == text.size();
}

// Takes turns between runs of white space and runs of other text, copying the latter in one
// append. "a", tab, newline, "b" gives "a b". U+0085 is outside this set and is copied as text.
QString collapseWhitespace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const char16_t *p = QStringView(text).utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        if (isRegexWhitespace(*p)) {
            out.append(QLatin1Char(' '));
            while (p < end && isRegexWhitespace(*p))
                ++p;
        } else {
            const char16_t *run = p;
            while (p < end && !isRegexWhitespace(*p))
                ++p;
            out.append(QStringView(run, p - run));
        }
    }
    return out;
}

QString replaceTags(const QString &text, QStringView replacement)
{
    qsizetype open = text.indexOf(QLatin1Char('<'));
    if (open < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (open >= 0) {
        // The first ">" closes the span, so a second "<" before it is swallowed: "a<b<c>d" with
        // "-" gives "a-d".
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        // With no ">" after this "<" there is no further match anywhere.
        if (close < 0)
            break;
        out.append(QStringView(text).mid(copied, open - copied));
        out.append(replacement);
        // Everything before copied is already in out, as text or as a replacement; the append
        // after the loop relies on this to add the tail exactly once.
        copied = close + 1;
        open = text.indexOf(QLatin1Char('<'), copied);
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString stripTags(const QString &text)
{
    return replaceTags(text, {});
}

QString truncateUtf16(const QString &text, qsizetype n)
{
    // Needed before left(), which returns the whole string for a negative count.
    if (n <= 0)
        return QString();
    return text.size() <= n ? text : text.left(n);
}

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// No bidirectional control is a surrogate, so dropping single UTF-16 units never splits a pair.
QString withoutBidiControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isBidiControl(c.unicode()))
            out.append(c);
    return out;
}

QString isolated(const QString &name)
{
    return QChar(0x2068) + name + QChar(0x2069);
}

} // namespace folvia::platform
