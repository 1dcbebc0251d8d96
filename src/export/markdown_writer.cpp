// SPDX-License-Identifier: MIT
#include "markdown_writer.h"
#include "export_folder.h"

#include <platform/errors.h>

#include <QIODevice>
#include <QSaveFile>

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folvia::exporting {

using platform::AppError;

namespace {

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
// Whether the escaping copies byte c as it is when it is not a space:
// printable ASCII other than the escaped characters.
bool isPlain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x21 && u <= 0x7E && kClasses[u] == kCopy;
}

// Skips the bytes from q on that the escaping copies as they are (printable
// ASCII other than the escaped characters, and single spaces before such a
// byte), sixteen at a time; the byte before q was one of them. Stops where a
// byte needs a look of its own, and short of the last sixteen bytes.
const char *skipPlainBlocks(const char *q, const char *end)
{
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i low = _mm_set1_epi8(static_cast<char>(0x21 ^ 0x80));
    const __m128i high = _mm_set1_epi8(static_cast<char>(0x7E ^ 0x80));
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i bar = _mm_set1_epi8('|');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i open = _mm_set1_epi8('[');
    const __m128i close = _mm_set1_epi8(']');
    const __m128i backtick = _mm_set1_epi8('`');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i greater = _mm_set1_epi8('>');
    const __m128i ampersand = _mm_set1_epi8('&');
    while (end - q >= 17) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i u = _mm_xor_si128(v, bias);
        __m128i m = _mm_or_si128(_mm_cmplt_epi8(u, low), _mm_cmpgt_epi8(u, high));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, bar)));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(v, underscore)));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, backtick), _mm_cmpeq_epi8(v, less)));
        m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, greater), _mm_cmpeq_epi8(v, ampersand)));
        // Bit i: byte i is not plain (spaces included); the bytes after
        // them are the same bits one place on, and the seventeenth byte.
        const unsigned special = static_cast<unsigned>(_mm_movemask_epi8(m));
        const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
        const unsigned nextSpecial = (special >> 1) | (isPlain(q[16]) ? 0u : 1u << 15);
        // A space is copied only before a byte that is copied too.
        const unsigned flagged = (special & ~spaces) | (spaces & nextSpecial);
        if (flagged != 0)
            return q + __builtin_ctz(flagged);
        q += 16;
    }
    return q;
}
#else
const char *skipPlainBlocks(const char *q, const char *)
{
    return q;
}
#endif

// Appends the escaped UTF-8 text; the bytes of escapeMarkdownCell. Runs of
// bytes that need nothing, single spaces between them included, are copied
// as a whole.
void appendEscaped(QByteArray &out, QByteArrayView text)
{
    const qsizetype start = out.size();
    const char *p = text.data();
    const char *const end = p + text.size();
    bool pendingSpace = false;
    auto writeSpace = [&] {
        if (pendingSpace && out.size() > start)
            out += ' ';
        pendingSpace = false;
    };
    while (p < end) {
        const char *run = p;
        while (p < end) {
            if (classOf(*p) == kCopy) {
                p = skipPlainBlocks(p + 1, end);
            } else if (*p == ' ' && p > run && p + 1 < end && classOf(p[1]) == kCopy) {
                // One space between copied bytes stays as it is.
                p += 2;
            } else {
                break;
            }
        }
        if (p > run) {
            writeSpace();
            out.append(run, p - run);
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
                out += c;
                ++p;
            }
            break;
        case kBackslash:
            writeSpace();
            out += '\\';
            out += c;
            ++p;
            break;
        case kEntity:
            writeSpace();
            out += c == '<' ? QByteArrayView("&lt;") : c == '>' ? QByteArrayView("&gt;") : QByteArrayView("&amp;");
            ++p;
            break;
        case kCopy:
            break;
        }
    }
    // White space is never written at the ends, but U+0085 is kept inside
    // and trimmed at the ends, with the spaces next to it.
    while (const int n = trailingTrimLength(out.constData() + start, out.constData() + out.size()))
        out.chop(n);
    qsizetype leading = 0;
    while (const int n = leadingTrimLength(out.constData() + start + leading, out.constData() + out.size()))
        leading += n;
    if (leading > 0)
        out.remove(start, leading);
}

class ChunkedOutput {
public:
    explicit ChunkedOutput(QIODevice &device) : m_device(device) { m_buffer.reserve(kFlushSize + (1 << 16)); }

    QByteArray &buffer() { return m_buffer; }

    void endLine()
    {
        m_buffer += " |\n";
        if (m_buffer.size() >= kFlushSize)
            flush();
    }

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_device.write(m_buffer) != m_buffer.size())
            throw AppError(m_device.errorString());
        m_buffer.resize(0);
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
};

void appendCell(QByteArray &line, const ExportCell &cell)
{
    if (cell.isLink()) {
        // Labels and addresses are the export's own: the addresses are built
        // from checked keys and ids, percent-encoded.
        line += '[';
        line += cell.linkLabel;
        line += "](";
        line += cell.text;
        line += ')';
    } else {
        appendEscaped(line, cell.text);
    }
}

} // namespace

QString escapeMarkdownCell(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 8);
    appendEscaped(out, bytes);
    return QString::fromUtf8(out);
}

void writeMarkdown(const ExportTable &table, QIODevice &device)
{
    ChunkedOutput output(device);
    QByteArray &line = output.buffer();

    line += "| ";
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            line += " | ";
        appendEscaped(line, table.headings.at(c).toUtf8());
    }
    output.endLine();

    line += "| ";
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            line += " | ";
        line += "---";
    }
    output.endLine();

    for (const std::vector<ExportCell> &row : table.rows) {
        line += "| ";
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += " | ";
            appendCell(line, row[c]);
        }
        output.endLine();
    }
    output.flush();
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
