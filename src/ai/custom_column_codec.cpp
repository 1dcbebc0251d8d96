// SPDX-License-Identifier: MIT
// The stored form of a collection's column list, written and read in one
// pass: a list can hold tens of megabytes of cell texts.
#include "custom_column.h"
#include "custom_column_keys.h"

#include <platform/errors.h>
#include <platform/json_nesting.h>

#include <QSet>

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

// Builds one nested JSON value (an aiConfig, an unknown member, or a value
// that is only read to be skipped) from parser events.
class JsonBuilder {
public:
    bool active() const { return !m_open.empty(); }
    void startContainer(Json container) { m_open.push_back(place(std::move(container))); }
    void key(std::string key) { m_key = std::move(key); }
    void value(Json value) { place(std::move(value)); }
    // Closes the innermost container; true when that was the outermost.
    bool close()
    {
        m_open.pop_back();
        return m_open.empty();
    }
    Json take() { return std::move(m_root); }

private:
    // Only the innermost open container grows, so the pointers to the
    // containers around it stay valid.
    Json *place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json &container = *m_open.back();
        if (container.is_object()) {
            Json &slot = container[m_key];
            slot = std::move(value);
            return &slot;
        }
        container.push_back(std::move(value));
        return &container.back();
    }

    Json m_root;
    std::vector<Json *> m_open;
    std::string m_key;
};

// Parser events to columns. A member given twice counts with its last value,
// at the place of its first, as in the parsed document.
class ColumnListReader {
public:
    explicit ColumnListReader(const QString &collectionId) : m_collectionId(collectionId) {}

    std::vector<CustomColumn> finish(bool parsed)
    {
        if (!parsed || m_invalid)
            throw AppError(QStringLiteral("Stored columns of collection %1 are not valid JSON").arg(m_collectionId));
        if (m_notArray)
            throw AppError(QStringLiteral("Stored columns of collection %1 are not a JSON array").arg(m_collectionId));
        if (m_notObject)
            throw AppError(QStringLiteral("A stored column of collection %1 is not a JSON object").arg(m_collectionId));
        if (m_columnError)
            throw AppError(*m_columnError);
        return std::move(m_columns);
    }

    // The parser's event interface.
    bool null() { return scalar(Json()); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string &) { return scalar(Json(value)); }
    bool binary(Json::binary_t &) { return scalar(Json()); }
    bool string(std::string &text)
    {
        if (m_at == At::values && !m_nested.active()) {
            m_badCells.remove(m_cellKey);
            m_column.values.set(m_cellKey, QString::fromUtf8(text.data(), qsizetype(text.size())));
            return true;
        }
        return scalar(Json(std::move(text)));
    }
    bool key(std::string &key)
    {
        if (m_nested.active())
            m_nested.key(std::move(key));
        else if (m_at == At::values)
            m_cellKey = QString::fromUtf8(key.data(), qsizetype(key.size()));
        else
            m_member = std::move(key);
        return true;
    }
    bool start_object(std::size_t) { return startContainer(Json::object()); }
    bool start_array(std::size_t) { return startContainer(Json::array()); }
    bool end_object() { return endContainer(); }
    bool end_array() { return endContainer(); }
    bool parse_error(std::size_t, const std::string &, const Json::exception &)
    {
        m_invalid = true;
        return false;
    }

private:
    enum class At { top, list, column, values, done };
    enum class Target { skip, aiConfig, extra };

    bool scalar(Json value)
    {
        if (m_nested.active()) {
            m_nested.value(std::move(value));
            return true;
        }
        switch (m_at) {
        case At::top:
            m_notArray = true;
            m_at = At::done;
            break;
        case At::list:
            m_notObject = true;
            break;
        case At::column:
            memberValue(std::move(value));
            break;
        case At::values:
            if (value.is_null()) {
                m_badCells.remove(m_cellKey);
                m_column.values.remove(m_cellKey);
            } else {
                m_badCells.insert(m_cellKey);
            }
            break;
        case At::done:
            break;
        }
        return true;
    }

    bool startContainer(Json container)
    {
        if (m_nested.active()) {
            m_nested.startContainer(std::move(container));
            return true;
        }
        const bool object = container.is_object();
        switch (m_at) {
        case At::top:
            if (object)
                m_notArray = true;
            m_at = object ? At::done : At::list;
            if (object)
                nest(std::move(container), Target::skip);
            break;
        case At::list:
            if (object) {
                m_column = CustomColumn();
                m_errors = MemberErrors();
                m_badCells.clear();
                m_at = At::column;
            } else {
                m_notObject = true;
                nest(std::move(container), Target::skip);
            }
            break;
        case At::column:
            if (m_member == kValues && object) {
                m_column.values = ColumnValues();
                m_badCells.clear();
                m_errors.values = false;
                m_at = At::values;
            } else if (m_member == kAiConfig) {
                nest(std::move(container), Target::aiConfig);
            } else if (isKnown(m_member)) {
                markWrongType();
                nest(std::move(container), Target::skip);
            } else {
                nest(std::move(container), Target::extra);
            }
            break;
        case At::values:
            m_badCells.insert(m_cellKey);
            nest(std::move(container), Target::skip);
            break;
        case At::done:
            nest(std::move(container), Target::skip);
            break;
        }
        return true;
    }

    bool endContainer()
    {
        if (m_nested.active()) {
            if (m_nested.close())
                nestedDone(m_nested.take());
            return true;
        }
        switch (m_at) {
        case At::list:
            m_at = At::done;
            break;
        case At::values:
            m_at = At::column;
            break;
        case At::column:
            finishColumn();
            m_at = At::list;
            break;
        case At::top:
        case At::done:
            break;
        }
        return true;
    }

    void nest(Json container, Target target)
    {
        m_target = target;
        m_nested.startContainer(std::move(container));
    }

    void nestedDone(Json value)
    {
        if (m_target == Target::aiConfig)
            m_column.aiConfig = std::move(value);
        else if (m_target == Target::extra)
            setExtra(std::move(value));
    }

    static bool isKnown(const std::string &member)
    {
        return member == kName || member == kDisplayName || member == kWidth || member == kValues ||
               member == kAiConfig;
    }

    void markWrongType()
    {
        if (m_member == kName)
            m_errors.name = true;
        else if (m_member == kDisplayName)
            m_errors.displayName = true;
        else if (m_member == kWidth)
            m_errors.width = true;
        else if (m_member == kValues)
            m_errors.values = true;
    }

    void memberValue(Json value)
    {
        if (m_member == kName || m_member == kDisplayName) {
            const bool name = m_member == kName;
            bool &error = name ? m_errors.name : m_errors.displayName;
            QString &text = name ? m_column.name : m_column.displayName;
            error = !value.is_null() && !value.is_string();
            text = value.is_string() ? fromJsonString(value) : QString();
        } else if (m_member == kWidth) {
            m_errors.width = !value.is_null() && !value.is_number();
            m_column.width = value.is_number() ? value.get<double>() : CustomColumn::kDefaultWidth;
        } else if (m_member == kValues) {
            m_column.values = ColumnValues();
            m_badCells.clear();
            m_errors.values = !value.is_null();
        } else if (m_member == kAiConfig) {
            m_column.aiConfig = std::move(value);
        } else {
            setExtra(std::move(value));
        }
    }

    void setExtra(Json value)
    {
        for (auto &[key, stored] : m_column.extraKeys) {
            if (key == m_member) {
                stored = std::move(value);
                return;
            }
        }
        m_column.extraKeys.emplace_back(m_member, std::move(value));
    }

    // The first failure CustomColumn::fromJson reports for the column.
    void finishColumn()
    {
        if (!m_columnError) {
            if (m_errors.name)
                m_columnError = QStringLiteral("Column member `name` is not a text");
            else if (m_errors.displayName)
                m_columnError = QStringLiteral("Column member `displayName` is not a text");
            else if (m_errors.width)
                m_columnError = QStringLiteral("Column member `width` is not a number");
            else if (m_errors.values)
                m_columnError = QStringLiteral("Column member `values` is not an object");
            else if (!m_badCells.isEmpty())
                m_columnError = QStringLiteral("A cell text of column %1 is not a text").arg(m_column.name);
        }
        if (!m_columnError)
            m_columns.push_back(std::move(m_column));
        m_column = CustomColumn();
    }

    struct MemberErrors {
        bool name = false;
        bool displayName = false;
        bool width = false;
        bool values = false;
    };

    const QString &m_collectionId;
    At m_at = At::top;
    JsonBuilder m_nested;
    Target m_target = Target::skip;
    std::vector<CustomColumn> m_columns;
    CustomColumn m_column;
    MemberErrors m_errors;
    std::string m_member;
    QString m_cellKey;
    // Cell keys whose last value is neither a text nor null.
    QSet<QString> m_badCells;
    bool m_invalid = false;
    bool m_notArray = false;
    bool m_notObject = false;
    std::optional<QString> m_columnError;
};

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

std::vector<CustomColumn> decodeColumns(std::string_view text, const QString &collectionId)
{
    if (platform::jsonNestsDeeperThan(text))
        throw AppError(QStringLiteral("Stored columns of collection %1 are nested too deeply").arg(collectionId));
    ColumnListReader reader(collectionId);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
    return reader.finish(parsed);
}

} // namespace folvia::ai
