// SPDX-License-Identifier: MIT
#include "json_repair.h"

#include <optional>

namespace folvia::platform {

namespace {

// Makes JSON text decodable without judging its grammar. One forward pass looks at each backslash
// escape and each UTF-8 sequence, inside strings or out, and replaces only unpaired surrogate
// escapes and malformed bytes. Unchanged stretches are copied in bulk between repairs; other
// mistakes are left for the parser.
constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr char kReplacementEscape[] = "\\ufffd";

// The code unit of a \uXXXX escape at `at` (the backslash), or none.
std::optional<char16_t> escapeAt(const unsigned char *p, qsizetype n, qsizetype at)
{
    // The length is tested before any read, so a position past the end is allowed; the caller
    // relies on this when it looks six bytes ahead.
    if (at + 6 > n || p[at] != '\\' || p[at + 1] != 'u')
        return std::nullopt;
    char16_t unit = 0;
    for (qsizetype k = 2; k < 6; ++k) {
        const unsigned char c = p[at + k];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        unit = static_cast<char16_t>(unit * 16 + digit);
    }
    return unit;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Returns the length of a valid sequence, or minus the number of bytes to replace as one unit. E2
// 82 41 gives -2: the first two bytes form a broken start and the 41 is kept for the next step.
// The position must lie below n.
qsizetype utf8SequenceAt(const unsigned char *p, qsizetype n, qsizetype at)
{
    const unsigned char b = p[at];
    if (b < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0; // overlong
        else if (b == 0xED)
            high = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90; // overlong
        else if (b == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return -1;
    }
    for (qsizetype k = 1; k < length; ++k) {
        if (at + k >= n)
            return -k;
        const unsigned char c = p[at + k];
        // Only the second byte has a narrowed range, which is enough to exclude overlong forms,
        // surrogates and values above U+10FFFF.
        const unsigned char min = k == 1 ? low : 0x80;
        const unsigned char max = k == 1 ? high : 0xBF;
        if (c < min || c > max)
            return -k;
    }
    return length;
}

QByteArray repairedJson(const QByteArray &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
    const qsizetype n = text.size();
    // Made at the first repair: most answers need none and are not copied.
    std::optional<QByteArray> out;
    qsizetype copiedTo = 0;
    // Calls must come in rising order without overlap, because each one first copies the untouched
    // text since the previous repair.
    auto replace = [&](qsizetype from, qsizetype length, const char *with) {
        if (!out) {
            out.emplace();
            out->reserve(n + 16);
        }
        out->append(text.constData() + copiedTo, from - copiedTo);
        out->append(with);
        copiedTo = from + length;
    };

    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b == '\\') {
            const std::optional<char16_t> unit = escapeAt(p, n, i);
            if (!unit) {
                // Any other escape, the escaped character included (a
                // byte beyond ASCII is no escape and is checked below).
                i += i + 1 < n && p[i + 1] < 0x80 ? 2 : 1;
                continue;
            }
            if (isHighSurrogate(*unit)) {
                const std::optional<char16_t> next = escapeAt(p, n, i + 6);
                if (next && isLowSurrogate(*next)) {
                    i += 12;
                    continue;
                }
                replace(i, 6, kReplacementEscape);
            } else if (isLowSurrogate(*unit)) {
                replace(i, 6, kReplacementEscape);
            }
            i += 6;
            continue;
        }
        const qsizetype length = utf8SequenceAt(p, n, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // One bad byte can become three, so the output may outgrow its reserve; append then
        // enlarges it.
        replace(i, -length, kReplacement);
        i += -length;
    }
    if (!out)
        return text;
    // Adds the text after the last repair, which no later call would copy.
    out->append(text.constData() + copiedTo, n - copiedTo);
    return std::move(*out);
}

} // namespace folvia::platform
