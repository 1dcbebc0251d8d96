// SPDX-License-Identifier: MIT
#include "markdown_writer.h"
#include "export_folder.h"

#include <platform/errors.h>

#include <QFileDevice>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace folvia::exporting {

using platform::AppError;

namespace {

// The writer hands the file's lines to the device about a megabyte at a time.
constexpr qsizetype kFlushSize = 1 << 20;

// What the escaping does with a byte of UTF-8 text.
enum ByteClass : unsigned char {
    kCopy,      // written as it is
    kBackslash, // written after a backslash
    kSpace,     // ASCII white space
    kEntity,    // written as a character reference
    kLead,      // starts a sequence that may be white space
};

constexpr std::array<ByteClass, 256> kClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (const char c : {'\\', '|', '*', '_', '[', ']', '`'})
        classes[static_cast<unsigned char>(c)] = kBackslash;
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        classes[static_cast<unsigned char>(c)] = kSpace;
    for (const char c : {'<', '>', '&'})
        classes[static_cast<unsigned char>(c)] = kEntity;
    // The lead bytes of U+00A0 (and U+0085), U+1680, U+2000 to U+205F,
    // U+3000 and U+FEFF.
    for (const unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3, 0xEF})
        classes[c] = kLead;
    return classes;
}();

ByteClass classOf(char c)
{
    return kClasses[static_cast<unsigned char>(c)];
}

// The length of the white space character that starts at p (the set of
// platform::isRegexWhitespace beyond ASCII), 0 when there is none. U+0085
// is not in that set: it is kept, and trimmed at the ends.
int wideSpaceLength(const unsigned char *p, const unsigned char *end)
{
    const auto left = end - p;
    if (p[0] == 0xC2)
        return left >= 2 && p[1] == 0xA0 ? 2 : 0;
    if (left < 3)
        return 0;
    const unsigned b = p[1];
    const unsigned c = p[2];
    switch (p[0]) {
    case 0xE1: // U+1680
        return b == 0x9A && c == 0x80 ? 3 : 0;
    case 0xE2: // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
        if (b == 0x80)
            return c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
        return b == 0x81 && c == 0x9F ? 3 : 0;
    case 0xE3: // U+3000
        return b == 0x80 && c == 0x80 ? 3 : 0;
    case 0xEF: // U+FEFF
        return b == 0xBB && c == 0xBF ? 3 : 0;
    default:
        return 0;
    }
}

// The length of the character the trim removes that ends at end: an ASCII
// space (the only white space the escaping writes) or U+0085.
int trailingTrimLength(const char *begin, const char *end)
{
    if (end - begin >= 1 && end[-1] == ' ')
        return 1;
    if (end - begin >= 2 && end[-2] == '\xC2' && end[-1] == '\x85')
        return 2;
    return 0;
}

int leadingTrimLength(const char *begin, const char *end)
{
    if (end - begin >= 1 && begin[0] == ' ')
        return 1;
    if (end - begin >= 2 && begin[0] == '\xC2' && begin[1] == '\x85')
        return 2;
    return 0;
}

#if defined(__SSE2__)
// Whether the escaping copies byte c as it is when it is not a space: any
// byte above the ASCII space other than the escaped characters and the lead
// bytes of wide white space.
bool isPlain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && kClasses[u] == kCopy;
}

// Bit i: byte i of the sixteen is not plain (spaces included). Control
// bytes the escaping copies count as not plain: they are rare, and the
// byte-wise path copies them.
[[gnu::always_inline]] inline unsigned notPlainBits(__m128i v)
{
    const auto is = [v](unsigned char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); };
    const __m128i biased = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
    // Bytes up to the space; the bias makes the signed compare unsigned.
    const __m128i low = _mm_cmplt_epi8(biased, _mm_set1_epi8(static_cast<char>(0x21 ^ 0x80)));
    const __m128i escaped = _mm_or_si128(_mm_or_si128(_mm_or_si128(is('\\'), is('|')), _mm_or_si128(is('*'), is('_'))),
                                         _mm_or_si128(_mm_or_si128(is('['), is(']')), _mm_or_si128(is('`'), is('<'))));
    const __m128i more = _mm_or_si128(_mm_or_si128(is('>'), is('&')), _mm_or_si128(is(0xC2), is(0xE1)));
    const __m128i leads = _mm_or_si128(_mm_or_si128(is(0xE2), is(0xE3)), is(0xEF));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, escaped), _mm_or_si128(more, leads))));
}

// Of sixteen bytes: bit i of `special`, byte i is not plain (spaces
// included); of `spaces`, byte i is a space.
struct BlockBits {
    unsigned special;
    unsigned spaces;
};

[[gnu::always_inline]] inline BlockBits blockBits(const char *q)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return {notPlainBits(v), static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))};
}

// The bytes of a block that need a look of their own, given whether the byte
// after it is not plain: a space is copied as it is only before a plain byte.
[[gnu::always_inline]] inline unsigned flaggedBits(BlockBits block, bool nextSpecial)
{
    const unsigned special = block.special;
    const unsigned followedBySpecial = (special >> 1) | (nextSpecial ? 1u << 15 : 0u);
    return (special & ~block.spaces) | (block.spaces & followedBySpecial);
}

// Skips the bytes from q on that the escaping copies as they are (plain
// bytes, and single spaces before such a byte), sixteen at a time; the text
// starts at begin, and the byte before q was one of them. Stops where a
// byte needs a look of its own, or at the end. Each block is looked at once:
// the next block's bits tell whether the last byte is followed by a plain
// one.
const char *skipPlainBlocks(const char *begin, const char *q, const char *end)
{
    if (end - q >= 16) {
        BlockBits block = blockBits(q);
        while (true) {
            const bool another = end - q >= 32;
            BlockBits next{};
            bool nextSpecial = true; // the end
            if (another) {
                next = blockBits(q + 16);
                nextSpecial = (next.special & 1) != 0;
            } else if (end - q > 16) {
                nextSpecial = !isPlain(q[16]);
            }
            if (const unsigned flagged = flaggedBits(block, nextSpecial))
                return q + __builtin_ctz(flagged);
            q += 16;
            if (!another)
                break;
            block = next;
        }
    }
    const auto left = static_cast<unsigned>(end - q);
    if (left == 0)
        return q;
    if (end - begin >= 16) {
        // The text's last sixteen bytes, of which those before q are done.
        const unsigned flagged = flaggedBits(blockBits(end - 16), true) >> (16 - left);
        return flagged == 0 ? end : q + __builtin_ctz(flagged);
    }
    while (q < end && (isPlain(*q) || (*q == ' ' && q + 1 < end && isPlain(q[1]))))
        ++q;
    return q;
}
#else
const char *skipPlainBlocks(const char *, const char *q, const char *)
{
    return q;
}
#endif

// The most bytes the escaping writes for a text: "&" becomes "&amp;".
constexpr qsizetype kMostEscapedPerByte = 5;

// Writes the escaped UTF-8 text at out, which has room for
// kMostEscapedPerByte bytes per byte of it, and returns the end of what it
// wrote; the bytes of escapeMarkdownCell. Runs of bytes that need nothing,
// single spaces between them included, are copied as a whole.
char *writeEscaped(char *const start, QByteArrayView text)
{
    char *out = start;
    const char *p = text.data();
    const char *const end = p + text.size();
    bool pendingSpace = false;
    auto writeSpace = [&] {
        if (pendingSpace && out > start)
            *out++ = ' ';
        pendingSpace = false;
    };
    auto write = [&](const char *bytes, qsizetype size) {
        std::memcpy(out, bytes, static_cast<size_t>(size));
        out += size;
    };
    while (p < end) {
        const char *run = p;
        while (p < end) {
            if (classOf(*p) == kCopy) {
                p = skipPlainBlocks(text.data(), p + 1, end);
            } else if (*p == ' ' && p > run && p + 1 < end && classOf(p[1]) == kCopy) {
                // One space between copied bytes stays as it is.
                p += 2;
            } else {
                break;
            }
        }
        if (p > run) {
            writeSpace();
            write(run, p - run);
        }
        if (p == end)
            break;
        const char c = *p;
        switch (classOf(c)) {
        case kSpace:
            pendingSpace = true;
            ++p;
            break;
        case kLead:
            if (const int n = wideSpaceLength(reinterpret_cast<const unsigned char *>(p),
                                              reinterpret_cast<const unsigned char *>(end))) {
                pendingSpace = true;
                p += n;
            } else {
                writeSpace();
                *out++ = c;
                ++p;
            }
            break;
        case kBackslash:
            writeSpace();
            *out++ = '\\';
            *out++ = c;
            ++p;
            break;
        case kEntity:
            writeSpace();
            if (c == '<')
                write("&lt;", 4);
            else if (c == '>')
                write("&gt;", 4);
            else
                write("&amp;", 5);
            ++p;
            break;
        case kCopy:
            break;
        }
    }
    // White space is never written at the ends, but U+0085 is kept inside
    // and trimmed at the ends, with the spaces next to it.
    while (const int n = trailingTrimLength(start, out))
        out -= n;
    qsizetype leading = 0;
    while (const int n = leadingTrimLength(start + leading, out))
        leading += n;
    if (leading > 0) {
        std::memmove(start, start + leading, static_cast<size_t>(out - start - leading));
        out -= leading;
    }
    return out;
}

// Asks the system to start writing what a file holds so far to its disk,
// without waiting: the save's final sync then waits only for the rest, and
// the disk works while the next lines are escaped.
void startWriteback(QIODevice &device)
{
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (auto *file = qobject_cast<QFileDevice *>(&device); file && file->handle() >= 0)
        ::sync_file_range(file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(device);
#endif
}

// The file's lines in a buffer that cells are escaped straight into, with
// room made for each before it is written.
class LineBuffer {
public:
    void append(QByteArrayView bytes)
    {
        char *out = room(bytes.size());
        std::memcpy(out, bytes.data(), static_cast<size_t>(bytes.size()));
        m_used += bytes.size();
    }

    void appendEscaped(QByteArrayView text)
    {
        char *out = room(text.size() * kMostEscapedPerByte);
        m_used = writeEscaped(out, text) - m_buffer.data();
    }

    void appendCell(const ExportCell &cell)
    {
        if (cell.isLink()) {
            // Labels and addresses are the export's own: the addresses are
            // built from checked keys and ids, percent-encoded.
            append("[");
            append(cell.linkLabel);
            append("](");
            append(cell.text);
            append(")");
        } else {
            appendEscaped(cell.text);
        }
    }

    void appendRow(const std::vector<ExportCell> &row)
    {
        append("| ");
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                append(" | ");
            appendCell(row[c]);
        }
        append(" |\n");
    }

    void clear() { m_used = 0; }
    qsizetype size() const { return m_used; }

    void writeTo(QIODevice &device) const
    {
        if (m_used > 0 && device.write(m_buffer.constData(), m_used) != m_used)
            throw AppError(device.errorString());
        startWriteback(device);
    }

private:
    // Where `size` more bytes can be written.
    char *room(qsizetype size)
    {
        if (m_buffer.size() - m_used < size)
            m_buffer.resize(std::max({m_buffer.size() * 2, m_used + size, kFirstSize}));
        return m_buffer.data() + m_used;
    }

    static constexpr qsizetype kFirstSize = 1 << 16;

    QByteArray m_buffer;
    qsizetype m_used = 0;
};

} // namespace

QString escapeMarkdownCell(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out(bytes.size() * kMostEscapedPerByte, Qt::Uninitialized);
    const char *end = writeEscaped(out.data(), bytes);
    return QString::fromUtf8(out.constData(), end - out.constData());
}

void writeMarkdown(const ExportTable &table, QIODevice &device)
{
    LineBuffer out;
    out.append("| ");
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            out.append(" | ");
        out.appendEscaped(table.headings.at(c).toUtf8());
    }
    out.append(" |\n| ");
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            out.append(" | ");
        out.append("---");
    }
    out.append(" |\n");

    for (const std::vector<ExportCell> &row : table.rows) {
        out.appendRow(row);
        if (out.size() >= kFlushSize) {
            out.writeTo(device);
            out.clear();
        }
    }
    out.writeTo(device);
}

void writeMarkdownFile(const ExportTable &table, const QString &path)
{
    ensureParentFolder(path);
    QSaveFile file(path);
    // Unbuffered: the writer hands over whole megabytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    try {
        writeMarkdown(table, file);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace folvia::exporting
