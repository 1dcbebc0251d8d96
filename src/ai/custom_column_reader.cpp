// SPDX-License-Identifier: MIT
// Reading a collection's stored column list. A list can hold hundreds of
// megabytes of cell texts, so the list this program writes is read in one
// pass over the text: the parser finds the structure and each cell text goes
// straight from the stored bytes into its column. Any other shape (a damaged
// list, a null cell, a member given twice) is read through the parsed
// document instead, which decides the result and the failure text.
#include "custom_column.h"
#include "custom_column_keys.h"

#include <platform/errors.h>
#include <platform/json_nesting.h>

#include <simdjson.h>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folvia::ai {

using platform::AppError;
using Json = nlohmann::ordered_json;
using namespace column_keys;

namespace {

namespace od = simdjson::ondemand;

// The one-pass reader met something it leaves to the parsed document.
struct NotPlain {};

void require(simdjson::error_code error)
{
    if (error != simdjson::SUCCESS)
        throw NotPlain{};
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position of the first backslash or control character, or n.
size_t firstSpecial(const char *p, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // Unsigned v <= 0x1F where max(v, 0x1F) == 0x1F.
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '\\' || c < 0x20)
            return i;
    }
    return n;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at raw[at], or -1.
int hexUnit(std::string_view raw, size_t at)
{
    if (at + 4 > raw.size())
        return -1;
    int unit = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(raw[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

void appendCodePoint(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The UTF-8 text of the inside of a JSON string (the bytes between its
// quotes, already valid UTF-8), with the escapes the JSON library accepts;
// anything it refuses (a bad escape, a lone surrogate, a raw control
// character) is left to the parsed document.
void unescape(std::string_view raw, std::string &out)
{
    out.clear();
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const size_t run = firstSpecial(raw.data() + i, raw.size() - i);
        out.append(raw.data() + i, run);
        i += run;
        if (i == raw.size())
            break;
        if (raw[i] != '\\' || i + 1 == raw.size())
            throw NotPlain{};
        const char escape = raw[i + 1];
        i += 2;
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out.push_back(escape);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            const int unit = hexUnit(raw, i);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                throw NotPlain{};
            i += 4;
            char32_t c = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = (i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') ? hexUnit(raw, i + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    throw NotPlain{};
                i += 6;
                c = 0x10000 + ((c - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
            }
            appendCodePoint(out, c);
            break;
        }
        default:
            throw NotPlain{};
        }
    }
}

// The bytes between the quotes of a string token (which the parser gives
// with the blanks after it), or none when the token is not a string.
std::optional<std::string_view> stringInside(std::string_view token)
{
    while (!token.empty() && isJsonSpace(token.back()))
        token.remove_suffix(1);
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    return token.substr(1, token.size() - 2);
}

class PlainListReader {
public:
    std::vector<CustomColumn> read(od::document &document)
    {
        od::array list;
        require(document.get_array().get(list));
        std::vector<CustomColumn> columns;
        for (auto element : list) {
            od::value value;
            require(std::move(element).get(value));
            od::object object;
            require(value.get_object().get(object));
            columns.push_back(readColumn(object));
        }
        // Nothing may follow the list.
        const char *after = nullptr;
        if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
            throw NotPlain{};
        return columns;
    }

private:
    enum Member : unsigned { kNameBit = 1, kDisplayNameBit = 2, kWidthBit = 4, kValuesBit = 8, kAiConfigBit = 16 };

    CustomColumn readColumn(od::object &object)
    {
        CustomColumn column;
        unsigned seen = 0;
        auto once = [&seen](unsigned bit) {
            if (seen & bit)
                throw NotPlain{};
            seen |= bit;
        };
        for (auto element : object) {
            od::field field;
            require(std::move(element).get(field));
            const std::string_view key = fieldKey(field, m_key);
            od::value &value = field.value();
            if (key == kName) {
                once(kNameBit);
                column.name = text(value);
            } else if (key == kDisplayName) {
                once(kDisplayNameBit);
                column.displayName = text(value);
            } else if (key == kWidth) {
                once(kWidthBit);
                const Json width = whole(value);
                if (!width.is_number())
                    throw NotPlain{};
                column.width = width.get<double>();
            } else if (key == kValues) {
                once(kValuesBit);
                readValues(value, column.values);
            } else if (key == kAiConfig) {
                once(kAiConfigBit);
                column.aiConfig = whole(value);
            } else {
                std::string name(key);
                for (const auto &[known, stored] : column.extraKeys)
                    if (known == name)
                        throw NotPlain{};
                column.extraKeys.emplace_back(std::move(name), whole(value));
            }
        }
        return column;
    }

    void readValues(od::value &value, ColumnValues &values)
    {
        od::object cells;
        require(value.get_object().get(cells));
        for (auto element : cells) {
            od::field field;
            require(std::move(element).get(field));
            const std::string_view key = fieldKey(field, m_key);
            const QString itemKey = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
            if (values.contains(itemKey))
                throw NotPlain{};
            values.set(itemKey, text(field.value()));
        }
    }

    // The unescaped key of a field, from the stored bytes: the parser gives
    // where the key starts, and its value starts after `"`, blanks, `:`.
    std::string_view fieldKey(od::field &field, std::string &scratch)
    {
        const char *start = reinterpret_cast<const char *>(field.key().raw());
        const char *end = field.value().raw_json_token().data();
        while (end > start && isJsonSpace(end[-1]))
            --end;
        if (end == start || end[-1] != ':')
            throw NotPlain{};
        --end;
        while (end > start && isJsonSpace(end[-1]))
            --end;
        if (end == start || end[-1] != '"')
            throw NotPlain{};
        --end;
        const std::string_view raw(start, static_cast<size_t>(end - start));
        if (firstSpecial(raw.data(), raw.size()) == raw.size())
            return raw;
        unescape(raw, scratch);
        return scratch;
    }

    // A string value as text; anything else is not the plain shape.
    QString text(od::value &value)
    {
        const auto inside = stringInside(value.raw_json_token());
        if (!inside)
            throw NotPlain{};
        if (firstSpecial(inside->data(), inside->size()) == inside->size())
            return QString::fromUtf8(inside->data(), static_cast<qsizetype>(inside->size()));
        unescape(*inside, m_text);
        return QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
    }

    // A value kept as a document (settings, unknown members): parsed from
    // its own bytes by the JSON library, so numbers keep their forms.
    static Json whole(od::value &value)
    {
        std::string_view raw = value.raw_json_token();
        if (!raw.empty() && (raw.front() == '{' || raw.front() == '[')) {
            if (raw.front() == '{') {
                od::object object;
                require(value.get_object().get(object));
                require(object.raw_json().get(raw));
            } else {
                od::array array;
                require(value.get_array().get(array));
                require(array.raw_json().get(raw));
            }
        }
        Json parsed = Json::parse(raw.begin(), raw.end(), nullptr, false);
        if (parsed.is_discarded())
            throw NotPlain{};
        return parsed;
    }

    std::string m_key;
    std::string m_text;
};

// The list as the parsed document reads it: the reference for every shape
// the one-pass reader does not take.
std::vector<CustomColumn> readThroughDocument(std::string_view text, const QString &collectionId)
{
    const Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        throw AppError(QStringLiteral("Stored columns of collection %1 are not valid JSON").arg(collectionId));
    if (!parsed.is_array())
        throw AppError(QStringLiteral("Stored columns of collection %1 are not a JSON array").arg(collectionId));
    for (const auto &element : parsed)
        if (!element.is_object())
            throw AppError(QStringLiteral("A stored column of collection %1 is not a JSON object").arg(collectionId));
    std::vector<CustomColumn> columns;
    columns.reserve(parsed.size());
    for (const auto &element : parsed)
        columns.push_back(CustomColumn::fromJson(element));
    return columns;
}

// `text` is followed by at least simdjson::SIMDJSON_PADDING readable bytes.
std::vector<CustomColumn> decodePadded(std::string_view text, std::size_t padding, const QString &collectionId)
{
    try {
        // The one-pass reader does not check the grammar of what it skips
        // (a value it reads as raw bytes, a stray `:` after it), so the text
        // is checked whole first: anything refused goes to the parsed
        // document, which reports it.
        simdjson::dom::parser checking;
        simdjson::dom::element checked;
        require(checking.parse(text.data(), text.size(), false).get(checked));
        od::parser parser;
        od::document document;
        require(parser.iterate(text.data(), text.size(), text.size() + padding).get(document));
        return PlainListReader().read(document);
    } catch (const NotPlain &) {
        return readThroughDocument(text, collectionId);
    }
}

} // namespace

std::vector<CustomColumn> decodeColumns(std::string_view text, std::size_t padding, const QString &collectionId)
{
    // Refused before either reader sees it: the fallback through the parsed
    // document recurses once per level.
    if (platform::jsonNestsDeeperThan(text))
        throw AppError(QStringLiteral("Stored columns of collection %1 are nested too deeply").arg(collectionId));
    if (padding < simdjson::SIMDJSON_PADDING) {
        const simdjson::padded_string padded(text);
        return decodePadded(std::string_view(padded.data(), padded.size()), simdjson::SIMDJSON_PADDING, collectionId);
    }
    return decodePadded(text, padding, collectionId);
}

std::vector<CustomColumn> decodeColumns(std::string_view text, const QString &collectionId)
{
    return decodeColumns(text, 0, collectionId);
}

} // namespace folvia::ai
