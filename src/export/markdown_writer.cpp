// SPDX-License-Identifier: MIT
#include "markdown_writer.h"
#include "export_folder.h"

#include <platform/errors.h>
#include <platform/prefetch.h>

#include <QFileDevice>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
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

    // Rows begin to end, asking for each row's texts a few rows ahead: each
    // text is an allocation of its own, and its first bytes would otherwise
    // be waited for.
    void appendRows(const std::vector<std::vector<ExportCell>> &rows, size_t begin, size_t end)
    {
        constexpr size_t kRowsAhead = 4;
        for (size_t r = begin; r < end; ++r) {
            if (r + kRowsAhead < end) {
                for (const ExportCell &cell : rows[r + kRowsAhead])
                    platform::prefetch(cell.text.constData());
            }
            appendRow(rows[r]);
        }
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

// The rows in runs whose texts come to about kFlushSize bytes: the ends of
// the runs, the last one the row count.
std::vector<size_t> runEnds(const ExportTable &table)
{
    std::vector<size_t> ends;
    qsizetype bytes = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        for (const ExportCell &cell : table.rows[r])
            bytes += cell.text.size() + cell.linkLabel.size() + 4;
        if (bytes >= kFlushSize) {
            ends.push_back(r + 1);
            bytes = 0;
        }
    }
    if (ends.empty() || ends.back() != table.rows.size())
        ends.push_back(table.rows.size());
    return ends;
}

// Escapes a table's runs of rows on helper threads while the caller writes
// them in order: helper h takes runs h, h + n, h + 2n and so on, and a run
// is escaped only while it is fewer than kRunsAhead runs ahead of the one
// being written, so the lines held stay a few megabytes whatever the
// table's size. The caller's thread keeps the writing, and with it the
// device.
class RunEscapers {
public:
    RunEscapers(const ExportTable &table, const std::vector<size_t> &ends) : m_table(table), m_ends(ends)
    {
        m_done.resize(ends.size());
        const unsigned cores = std::thread::hardware_concurrency();
        const size_t helpers = std::min<size_t>({kMostHelpers, cores > 1 ? cores - 1 : 0, ends.size()});
        m_stride = helpers;
        for (size_t h = 0; h < helpers; ++h) {
            // Without a thread the caller escapes the rows itself.
            try {
                m_helpers.emplace_back([this, h] { escapeRuns(h); });
            } catch (const std::system_error &) {
                stop();
                m_helpers.clear();
                break;
            }
        }
    }

    RunEscapers(const RunEscapers &) = delete;
    RunEscapers &operator=(const RunEscapers &) = delete;

    ~RunEscapers() { stop(); }

    size_t helperCount() const { return m_helpers.size(); }

    // The escaped lines of a run, once its helper has them; throws what the
    // helper threw.
    LineBuffer take(size_t run)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done[run].has_value() || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        LineBuffer lines = std::move(*m_done[run]);
        m_done[run].reset();
        m_written = run + 1;
        m_changed.notify_all();
        return lines;
    }

    // A written run's buffer, for a later run.
    void giveBack(LineBuffer lines)
    {
        lines.clear();
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(lines));
    }

private:
    static constexpr size_t kMostHelpers = 3;
    static constexpr size_t kRunsAhead = 2 * kMostHelpers;

    void escapeRuns(size_t first)
    {
        try {
            for (size_t run = first; run < m_ends.size(); run += m_stride) {
                LineBuffer lines;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_stopping || run < m_written + kRunsAhead; });
                    if (m_stopping)
                        return;
                    if (!m_spare.empty()) {
                        lines = std::move(m_spare.back());
                        m_spare.pop_back();
                    }
                }
                lines.appendRows(m_table.rows, run == 0 ? 0 : m_ends[run - 1], m_ends[run]);
                std::lock_guard lock(m_mutex);
                m_done[run] = std::move(lines);
                m_changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_changed.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        for (std::thread &helper : m_helpers) {
            if (helper.joinable())
                helper.join();
        }
    }

    const ExportTable &m_table;
    const std::vector<size_t> &m_ends;
    size_t m_stride = 1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<LineBuffer>> m_done;
    std::vector<LineBuffer> m_spare;
    size_t m_written = 0;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_helpers;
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

    // Large tables are escaped on helpers, small ones here.
    const std::vector<size_t> ends = runEnds(table);
    if (ends.size() > 1) {
        RunEscapers escapers(table, ends);
        if (escapers.helperCount() > 0) {
            out.writeTo(device);
            for (size_t run = 0; run < ends.size(); ++run) {
                LineBuffer lines = escapers.take(run);
                lines.writeTo(device);
                escapers.giveBack(std::move(lines));
            }
            return;
        }
    }
    for (size_t run = 0; run < ends.size(); ++run) {
        out.appendRows(table.rows, run == 0 ? 0 : ends[run - 1], ends[run]);
        out.writeTo(device);
        out.clear();
    }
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
