// SPDX-License-Identifier: MIT
// The stored form of a collection's column list, written in one pass: a list
// can hold hundreds of megabytes of cell texts.
#include "custom_column.h"
#include "custom_column_keys.h"

#include <platform/errors.h>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folvia::ai {

using platform::AppError;
using Json = nlohmann::ordered_json;
using namespace column_keys;

namespace {

char *writeCodePoint(char *p, char32_t c)
{
    if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
    return p;
}

bool isPairAt(const char16_t *units, qsizetype i, qsizetype n)
{
    return units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
}

// The length of a text's compact JSON form, quotes included.
// Writes the code point of the units at i (i moves over a pair), a unit from
// U+0080 on; a lone surrogate is written as U+FFFD.
char *writeUnitsAt(char *p, const char16_t *units, qsizetype &i, qsizetype n)
{
    char32_t c = units[i];
    if (isPairAt(units, i, n)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    return writeCodePoint(p, c);
}

bool isPlain(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// How many units from the start JSON writes as they are (ASCII from the
// space on, other than '"' and '\\'): most of a cell text, checked eight
// units at a time where the processor has SSE2.
qsizetype plainRun(const char16_t *units, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Signed compares: units from 0x8000 on are negative, so below the space.
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i ascii = _mm_set1_epi16(0x7F);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(v, space), _mm_cmpgt_epi16(v, ascii)),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0)
            return i + std::countr_zero(mask) / 2;
    }
#endif
    while (i < n && isPlain(units[i]))
        ++i;
    return i;
}

// Writes plain units (see plainRun) as their ASCII bytes.
char *narrowPlain(char *p, const char16_t *units, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
        p += 8;
    }
#endif
    for (; i < n; ++i)
        *p++ = static_cast<char>(units[i]);
    return p;
}

size_t escapedLength(const char16_t *units, qsizetype n)
{
    size_t length = 2;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype run = plainRun(units + i, n - i);
        length += static_cast<size_t>(run);
        i += run;
        if (i == n)
            break;
        const char16_t c = units[i];
        if (c < 0x80) {
            if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
                length += 2;
            else
                length += 6;
        } else if (c < 0x800) {
            length += 2;
        } else if (isPairAt(units, i, n)) {
            length += 4;
            ++i;
        } else {
            // Lone surrogates are written as U+FFFD, three bytes as well.
            length += 3;
        }
    }
    return length;
}

// The same text and escapes as the JSON library's compact dump, written in
// place after measuring it: cell texts run to megabytes per list.
void appendUtf8Escaped(std::string &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    const size_t start = out.size();
    out.resize(start + escapedLength(units, n));
    char *p = out.data() + start;
    *p++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype run = plainRun(units + i, n - i);
        p = narrowPlain(p, units + i, run);
        i += run;
        if (i == n)
            break;
        const char16_t c = units[i];
        if (c < 0x80) {
            *p++ = '\\';
            switch (c) {
            case '"':
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xF];
            }
            continue;
        }
        p = writeUnitsAt(p, units, i, n);
    }
    *p++ = '"';
    Q_ASSERT(p == out.data() + out.size());
}

std::string dumpCompact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendColumn(std::string &out, const CustomColumn &column)
{
    out += "{\"name\":";
    appendUtf8Escaped(out, column.name);
    out += ",\"displayName\":";
    appendUtf8Escaped(out, column.displayName);
    out += ",\"width\":";
    out += dumpCompact(Json(column.width));
    out += ",\"values\":{";
    bool first = true;
    for (const auto &[key, text] : column.values.entries()) {
        if (!first)
            out.push_back(',');
        first = false;
        appendUtf8Escaped(out, key);
        out.push_back(':');
        appendUtf8Escaped(out, text);
    }
    out.push_back('}');
    if (!column.aiConfig.is_null()) {
        out += ",\"aiConfig\":";
        out += dumpCompact(column.aiConfig);
    }
    for (const auto &[key, value] : column.extraKeys) {
        out.push_back(',');
        out += dumpCompact(Json(key));
        out.push_back(':');
        out += dumpCompact(value);
    }
    out.push_back('}');
}

} // namespace

std::string encodeColumns(const std::vector<CustomColumn> &columns)
{
    std::string out;
    encodeColumns(columns, out);
    return out;
}

void encodeColumns(const std::vector<CustomColumn> &columns, std::string &out)
{
    out.clear();
    qsizetype estimate = 2;
    for (const auto &column : columns) {
        estimate += 256;
        for (const auto &[key, text] : column.values.entries())
            estimate += key.size() + text.size() + text.size() / 2 + 6;
    }
    out.reserve(static_cast<size_t>(estimate));
    out.push_back('[');
    bool first = true;
    for (const auto &column : columns) {
        if (!first)
            out.push_back(',');
        first = false;
        appendColumn(out, column);
    }
    out.push_back(']');
}

std::string toUtf8String(const QString &text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // At most three bytes a unit: a pair of units is four bytes.
    std::string out(3 * static_cast<size_t>(n), '\0');
    char *p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        p = writeUnitsAt(p, units, i, n);
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return out;
}

} // namespace folvia::ai
