// SPDX-License-Identifier: MIT
// Reading a collection's stored column list. A list can hold hundreds of
// megabytes of cell texts, so the list this program writes is read in one
// pass over the text: the parser finds the structure and each cell text goes
// straight from the stored bytes into its column. Any other shape (a damaged
// list, a null cell, a member given twice) is read through the parsed
// document instead, which decides the result and the failure text.
#include "custom_column.h"
#include "custom_column_json.h"

#include <platform/errors.h>
#include <platform/json_nesting.h>

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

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

// The UTF-8 text of the inside of a JSON string (the bytes between its
// quotes, already valid UTF-8), with the escapes the JSON library accepts;
// anything it refuses (a bad escape, a lone surrogate, a raw control
// character) is left to the parsed document. An escape is never shorter
// than what it stands for, so `out` needs room for raw.size() bytes only,
// and `out` may be raw.data() itself. Gives the end of what was written.
char *unescape(std::string_view raw, char *out)
{
    size_t i = 0;
    while (i < raw.size()) {
        const size_t run = column_keys::plainJsonBytes(raw.data() + i, raw.size() - i);
        // Moved: the text may be unescaped where it stands.
        std::memmove(out, raw.data() + i, run);
        out += run;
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
            *out++ = escape;
            break;
        case 'b':
            *out++ = '\b';
            break;
        case 'f':
            *out++ = '\f';
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 't':
            *out++ = '\t';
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
            out = writeCodePoint(out, c);
            break;
        }
        default:
            throw NotPlain{};
        }
    }
    return out;
}

// The text of a string's inside as UTF-8 bytes.
QByteArray unescaped(std::string_view raw)
{
    if (column_keys::plainJsonBytes(raw.data(), raw.size()) == raw.size())
        return QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
    QByteArray text(static_cast<qsizetype>(raw.size()), Qt::Uninitialized);
    const char *end = unescape(raw, text.data());
    text.truncate(static_cast<qsizetype>(end - text.constData()));
    return text;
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

// Every value the reader meets is consumed, so the parser checks what stands
// between values (the commas and colons) as it moves on; a value it read as
// raw bytes and left where it was would let a stray `:` or a missing `,`
// after it pass unseen.
//
// The cell keys and texts stay in the block of the stored text: a list of
// hundreds of megabytes then takes no memory of its own per cell. A text
// with escapes is checked during the pass and unescaped in place only once
// the whole list has been read, so a list that turns out not to be plain is
// read through the parsed document from its unchanged text.
class PlainListReader {
public:
    explicit PlainListReader(std::shared_ptr<const void> storage) : m_storage(std::move(storage)) {}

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
            columns.push_back(readColumn(object, columns.size()));
        }
        // Nothing may follow the list.
        const char *after = nullptr;
        if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
            throw NotPlain{};
        unescapeInPlace(columns);
        return columns;
    }

private:
    enum Member : unsigned { kNameBit = 1, kDisplayNameBit = 2, kWidthBit = 4, kValuesBit = 8, kAiConfigBit = 16 };

    CustomColumn readColumn(od::object &object, std::size_t index)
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
            const std::string_view key = fieldKey(field);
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
                readValues(value, column.values, index);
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

    void readValues(od::value &value, ColumnValues &values, std::size_t column)
    {
        od::object cells;
        require(value.get_object().get(cells));
        values.keepStorage(m_storage);
        for (auto element : cells) {
            od::field field;
            require(std::move(element).get(field));
            const std::string_view key = fieldKey(field);
            // An unescaped key lives in the reader's own buffer until copied.
            const QByteArray itemKey = key.data() == m_key.constData()
                                           ? QByteArray(key.data(), static_cast<qsizetype>(key.size()))
                                           : stored(key);
            const std::string_view raw = stringBytes(field.value());
            const bool plain = column_keys::plainJsonBytes(raw.data(), raw.size()) == raw.size();
            if (!plain) {
                // Checked now, written once the whole list has been read.
                m_scratch.resize(raw.size());
                unescape(raw, m_scratch.data());
            }
            if (!values.addUtf8(itemKey, stored(raw)))
                throw NotPlain{};
            if (!plain)
                m_escaped.push_back({column, values.size() - 1, raw});
        }
    }

    static QByteArray stored(std::string_view bytes)
    {
        return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // The stored block is the reader's to change.
    void unescapeInPlace(std::vector<CustomColumn> &columns) const
    {
        for (const Escaped &cell : m_escaped) {
            char *start = const_cast<char *>(cell.raw.data());
            const char *end = unescape(cell.raw, start);
            columns[cell.column].values.replaceText(cell.entry,
                                                    stored(std::string_view(start, static_cast<size_t>(end - start))));
        }
    }

    // The unescaped key of a field, from the stored bytes: the parser gives
    // where the key starts, and its value starts after `"`, blanks, `:`.
    std::string_view fieldKey(od::field &field)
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
        if (column_keys::plainJsonBytes(raw.data(), raw.size()) == raw.size())
            return raw;
        m_key.resize(static_cast<qsizetype>(raw.size()));
        const char *keyEnd = unescape(raw, m_key.data());
        return std::string_view(m_key.constData(), static_cast<size_t>(keyEnd - m_key.constData()));
    }

    // The inside of a string value, which is consumed; anything else is not
    // the plain shape.
    static std::string_view stringBytes(od::value &value)
    {
        const auto inside = stringInside(value.raw_json_token());
        if (!inside)
            throw NotPlain{};
        simdjson::ondemand::raw_json_string consumed;
        require(value.get_raw_json_string().get(consumed));
        return *inside;
    }

    static QString text(od::value &value)
    {
        const QByteArray bytes = unescaped(stringBytes(value));
        return QString::fromUtf8(bytes.constData(), bytes.size());
    }

    // A value kept as a document (settings, unknown members): parsed from
    // its own bytes by the JSON library, so numbers keep their forms.
    static Json whole(od::value &value)
    {
        std::string_view raw = value.raw_json_token();
        if (!raw.empty() && raw.front() == '{') {
            od::object object;
            require(value.get_object().get(object));
            require(object.raw_json().get(raw));
        } else if (!raw.empty() && raw.front() == '[') {
            od::array array;
            require(value.get_array().get(array));
            require(array.raw_json().get(raw));
        } else {
            consumeScalar(value);
        }
        // The JSON library recurses once per level; the value sits two
        // levels down the list.
        if (platform::jsonNestsDeeperThan(raw, platform::kMaxJsonNesting - 2))
            throw NotPlain{};
        Json parsed = Json::parse(raw.begin(), raw.end(), nullptr, false);
        if (parsed.is_discarded())
            throw NotPlain{};
        return parsed;
    }

    static void consumeScalar(od::value &value)
    {
        od::json_type type;
        require(value.type().get(type));
        switch (type) {
        case od::json_type::string: {
            simdjson::ondemand::raw_json_string consumed;
            require(value.get_raw_json_string().get(consumed));
            return;
        }
        case od::json_type::number: {
            od::number consumed;
            require(value.get_number().get(consumed));
            return;
        }
        case od::json_type::boolean: {
            bool consumed = false;
            require(value.get_bool().get(consumed));
            return;
        }
        case od::json_type::null: {
            bool isNull = false;
            require(value.is_null().get(isNull));
            if (!isNull)
                throw NotPlain{};
            return;
        }
        default:
            throw NotPlain{};
        }
    }

    struct Escaped {
        std::size_t column;
        qsizetype entry;
        std::string_view raw;
    };

    std::shared_ptr<const void> m_storage;
    QByteArray m_key;
    std::string m_scratch;
    std::vector<Escaped> m_escaped;
};

// The list as the parsed document reads it: the reference for every shape
// the one-pass reader does not take.
std::vector<CustomColumn> readThroughDocument(std::string_view text, const QString &collectionId)
{
    // Refused before the document is parsed: its parser recurses once per
    // level.
    if (platform::jsonNestsDeeperThan(text))
        throw AppError(QStringLiteral("Stored columns of collection %1 are nested too deeply").arg(collectionId));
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

// `size` bytes at the start of `block`, followed by at least
// simdjson::SIMDJSON_PADDING readable bytes.
std::vector<CustomColumn> decodeInPlace(const std::shared_ptr<char> &block, std::size_t size, std::size_t padding,
                                        const QString &collectionId)
{
    try {
        od::parser parser;
        od::document document;
        require(parser.iterate(block.get(), size, size + padding).get(document));
        return PlainListReader(block).read(document);
    } catch (const NotPlain &) {
        return readThroughDocument(std::string_view(block.get(), size), collectionId);
    }
}

} // namespace

std::vector<CustomColumn> decodeColumns(const std::shared_ptr<char> &block, std::size_t size, std::size_t padding,
                                        const QString &collectionId)
{
    if (padding < simdjson::SIMDJSON_PADDING)
        return decodeColumns(std::string_view(block.get(), size), collectionId);
    return decodeInPlace(block, size, padding, collectionId);
}

std::vector<CustomColumn> decodeColumns(std::string_view text, const QString &collectionId)
{
    const std::shared_ptr<char> copy(new char[text.size() + simdjson::SIMDJSON_PADDING], std::default_delete<char[]>());
    if (!text.empty())
        std::memcpy(copy.get(), text.data(), text.size());
    std::memset(copy.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return decodeInPlace(copy, text.size(), simdjson::SIMDJSON_PADDING, collectionId);
}

} // namespace folvia::ai
