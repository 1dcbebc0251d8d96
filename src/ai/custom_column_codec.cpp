// SPDX-License-Identifier: MIT
// The stored form of a collection's column list, written in one pass: a list
// can hold hundreds of megabytes of cell texts.
#include "custom_column.h"
#include "custom_column_json.h"

#include <cstring>

namespace folvia::ai {

using Json = nlohmann::ordered_json;
using namespace column_keys;

namespace {

// Encodes columns as JSON text by measuring first and writing second, and converts QStrings to
// UTF-8 the same way. encodeColumns has frameOf build each column's small parts and count its
// cells, asks once for room of the total size, and lets writeColumn fill it. The writers do no
// bounds checks, so escapedBytesLength and writeEscapedBytes, like utf8Length and writeUtf8, must
// agree to the byte and change together. Both UTF-16 passes use this pair test, which checks that
// a next unit exists before reading it.
bool isPairAt(const char16_t *units, qsizetype i, qsizetype n)
{
    return units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
}

// Writes the code point of the units at i (i moves over a pair), a unit from
// U+0080 on; a lone surrogate is written as U+FFFD.
char *writeUnitsAt(char *p, const char16_t *units, qsizetype &i, qsizetype n)
{
    char32_t c = units[i];
    if (isPairAt(units, i, n)) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The step below leaves i on the second unit, and the caller's loop moves past
        // it.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        // U+FFFD takes three bytes, the same as utf8Length counts for a lone surrogate.
        c = 0xFFFD;
    }
    return writeCodePoint(p, c);
}

// The length of a UTF-8 text's JSON string, quotes included.
size_t escapedBytesLength(QByteArrayView text)
{
    const char *p = text.data();
    size_t n = static_cast<size_t>(text.size());
    // Counts each byte once plus the two quotes; the loop adds only what escapes need on top. The
    // letter a and a newline start at 4 and end at 5, the length of "a\n" with its quotes.
    size_t length = n + 2;
    while (n > 0) {
        const size_t run = column_keys::plainJsonBytes(p, n);
        p += run;
        n -= run;
        if (n == 0)
            break;
        switch (*p) {
        case '"':
        case '\\':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
            length += 1;
            break;
        default:
            length += 5;
        }
        ++p;
        --n;
    }
    return length;
}

// Writes a UTF-8 text (already valid) as a JSON string with the JSON
// library's escapes; the place holds escapedBytesLength bytes.
char *writeEscapedBytes(char *out, QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char *p = text.data();
    size_t n = static_cast<size_t>(text.size());
    *out++ = '"';
    while (n > 0) {
        const size_t run = column_keys::plainJsonBytes(p, n);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        n -= run;
        if (n == 0)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        --n;
        *out++ = '\\';
        switch (c) {
        case '"':
            *out++ = '"';
            break;
        case '\\':
            *out++ = '\\';
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 0xF];
        }
    }
    *out++ = '"';
    return out;
}

std::string dumpCompact(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendEscaped(std::string &out, const QString &text)
{
    const QByteArray bytes = toUtf8Bytes(text);
    // Kept as an offset, since resize may move the buffer; the pointer is taken only afterwards.
    const size_t start = out.size();
    out.resize(start + escapedBytesLength(bytes));
    writeEscapedBytes(out.data() + start, bytes);
}

// A column's text is its head, its cells and its tail. Head and tail are
// small; the cells are measured first and written in place, so a list of
// hundreds of megabytes is written into a buffer of exactly its size.
struct ColumnFrame {
    std::string head;
    std::string tail;
    // Bytes of the "key":"text" pairs and the commas between them. The braces around them belong
    // to head and tail.
    size_t cellsLength = 0;
};

ColumnFrame frameOf(const CustomColumn &column)
{
    ColumnFrame frame;
    frame.head = "{\"name\":";
    appendEscaped(frame.head, column.name);
    frame.head += ",\"displayName\":";
    appendEscaped(frame.head, column.displayName);
    frame.head += ",\"width\":";
    // The library formats the number, so 200 comes out as 200.0, as in a dump of toJson. It writes
    // a non-finite width as null, which fromJson reads as the default width.
    frame.head += dumpCompact(Json(column.width));
    frame.head += ",\"values\":{";
    frame.tail.push_back('}');
    if (!column.aiConfig.is_null()) {
        frame.tail += ",\"aiConfig\":";
        frame.tail += dumpCompact(column.aiConfig);
    }
    for (const auto &[key, value] : column.extraKeys) {
        frame.tail.push_back(',');
        frame.tail += dumpCompact(Json(key));
        frame.tail.push_back(':');
        frame.tail += dumpCompact(value);
    }
    frame.tail.push_back('}');
    const auto &entries = column.values.entries();
    // The 1 is the colon: key k with text v takes 3 + 1 + 3 = 7 bytes.
    for (const auto &entry : entries)
        frame.cellsLength += escapedBytesLength(entry.key) + 1 + escapedBytesLength(entry.text);
    // There is one comma fewer than entries. Without the test, an empty column would subtract 1
    // from an unsigned 0 and wrap.
    if (!entries.isEmpty())
        frame.cellsLength += static_cast<size_t>(entries.size()) - 1;
    return frame;
}

// `out` must have room for head, cells and tail together, and the column must be unchanged since
// frameOf measured it. Returns the position just behind the column, where the next one goes on.
char *writeColumn(char *out, const CustomColumn &column, const ColumnFrame &frame)
{
    std::memcpy(out, frame.head.data(), frame.head.size());
    out += frame.head.size();
    bool first = true;
    for (const auto &entry : column.values.entries()) {
        if (!first)
            *out++ = ',';
        first = false;
        out = writeEscapedBytes(out, entry.key);
        *out++ = ':';
        out = writeEscapedBytes(out, entry.text);
    }
    std::memcpy(out, frame.tail.data(), frame.tail.size());
    return out + frame.tail.size();
}

size_t utf8Length(const char16_t *units, qsizetype n)
{
    size_t length = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            length += 1;
        } else if (c < 0x800) {
            length += 2;
        } else if (isPairAt(units, i, n)) {
            // A pair is one code point of four bytes, so its second unit is skipped. Lone
            // surrogates fall to the last branch with three.
            length += 4;
            ++i;
        } else {
            length += 3;
        }
    }
    return length;
}

char *writeUtf8(char *p, const char16_t *units, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        // Takes i by reference and moves it over the second unit of a pair.
        p = writeUnitsAt(p, units, i, n);
    }
    return p;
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
    encodeColumns(columns, [&out](std::size_t bytes) {
        // `out` ends up at exactly the text's length, so nothing is trimmed after writing.
        out.resize(bytes);
        return out.data();
    });
}

void encodeColumns(const std::vector<CustomColumn> &columns, const std::function<char *(std::size_t)> &room)
{
    // Frames are kept from measuring to writing, so heads and tails are built once. They stand in
    // the order of `columns` and are matched by index.
    std::vector<ColumnFrame> frames;
    frames.reserve(columns.size());
    // Two brackets plus the commas between columns: three columns start at 4. An empty list stays
    // at 2 for "[]", and the test keeps the unsigned subtraction from wrapping.
    size_t length = 2 + (columns.empty() ? 0 : columns.size() - 1);
    for (const auto &column : columns) {
        frames.push_back(frameOf(column));
        length += frames.back().head.size() + frames.back().cellsLength + frames.back().tail.size();
    }
    // Called once, after everything is measured; it must return at least `length` writable bytes.
    // No terminating NUL is written.
    char *const start = room(length);
    char *p = start;
    *p++ = '[';
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            *p++ = ',';
        p = writeColumn(p, columns[i], frames[i]);
    }
    *p++ = ']';
    Q_ASSERT(p == start + length);
    // Q_ASSERT may compile to nothing in release builds, which would leave `start` unused.
    Q_UNUSED(start);
}

std::string toUtf8String(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    std::string out(utf8Length(units, text.size()), '\0');
    writeUtf8(out.data(), units, text.size());
    return out;
}

QByteArray toUtf8Bytes(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    // Left unfilled because writeUtf8 sets every one of the counted bytes; a count that is too
    // high would leave arbitrary bytes at the end.
    QByteArray out(static_cast<qsizetype>(utf8Length(units, text.size())), Qt::Uninitialized);
    writeUtf8(out.data(), units, text.size());
    return out;
}

} // namespace folvia::ai
