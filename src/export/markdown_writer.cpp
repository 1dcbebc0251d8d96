// SPDX-License-Identifier: MIT
#include "markdown_writer.h"
#include "export_folder.h"

#include <platform/errors.h>
#include <platform/text.h>

#include <QIODevice>
#include <QSaveFile>

namespace folvia::exporting {

using platform::AppError;

namespace {

constexpr qsizetype kFlushSize = 1 << 20;

bool needsBackslash(char16_t c)
{
    switch (c) {
    case u'\\':
    case u'|':
    case u'*':
    case u'_':
    case u'[':
    case u']':
    case u'`':
        return true;
    default:
        return false;
    }
}

bool isWhitespace(char16_t c)
{
    // Printable ASCII other than the space is never white space; the rest
    // asks the full set.
    if (c > 0x20 && c < 0x7F)
        return false;
    return platform::isRegexWhitespace(c);
}

// Appends the escaped text; the same result as escapeMarkdownCell. Runs of
// characters that need nothing are copied as a whole.
void appendEscaped(QString &out, const QString &text)
{
    const qsizetype start = out.size();
    const QChar *chars = text.constData();
    const qsizetype n = text.size();
    qsizetype run = -1;
    auto flush = [&](qsizetype end) {
        if (run >= 0) {
            out.append(chars + run, end - run);
            run = -1;
        }
    };
    bool pendingSpace = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = chars[i].unicode();
        if (isWhitespace(c)) {
            flush(i);
            pendingSpace = true;
            continue;
        }
        if (pendingSpace) {
            if (out.size() > start)
                out += u' ';
            pendingSpace = false;
        }
        if (needsBackslash(c)) {
            flush(i);
            out += u'\\';
            out += chars[i];
            continue;
        }
        if (run < 0)
            run = i;
    }
    flush(n);
    // U+0085 is not collapsed but is trimmed at the ends.
    qsizetype begin = start;
    while (begin < out.size() && platform::isTrimWhitespace(out.at(begin).unicode()))
        ++begin;
    qsizetype end = out.size();
    while (end > begin && platform::isTrimWhitespace(out.at(end - 1).unicode()))
        --end;
    if (end < out.size())
        out.truncate(end);
    if (begin > start)
        out.remove(start, begin - start);
}

void appendCell(QString &line, const ExportCell &cell)
{
    if (cell.isLink()) {
        line += u'[';
        line += cell.linkLabel;
        line += QStringLiteral("](");
        line += cell.text;
        line += u')';
    } else {
        appendEscaped(line, cell.text);
    }
}

class ChunkedOutput {
public:
    explicit ChunkedOutput(QIODevice &device) : m_device(device) { m_buffer.reserve(kFlushSize + (1 << 16)); }

    void addLine(const QString &line)
    {
        m_buffer += line.toUtf8();
        if (m_buffer.size() >= kFlushSize)
            flush();
    }

    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        if (m_device.write(m_buffer) != m_buffer.size())
            throw AppError(m_device.errorString());
        m_buffer.clear();
    }

private:
    QIODevice &m_device;
    QByteArray m_buffer;
};

} // namespace

QString escapeMarkdownCell(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

void writeMarkdown(const ExportTable &table, QIODevice &device)
{
    const QString open = QStringLiteral("| ");
    const QString between = QStringLiteral(" | ");
    const QString close = QStringLiteral(" |\n");
    ChunkedOutput output(device);
    QString line;

    line = open;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            line += between;
        appendEscaped(line, table.headings.at(c));
    }
    line += close;
    output.addLine(line);

    line = open;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (c > 0)
            line += between;
        line += QStringLiteral("---");
    }
    line += close;
    output.addLine(line);

    for (const std::vector<ExportCell> &row : table.rows) {
        line.resize(0);
        line += open;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += between;
            appendCell(line, row[c]);
        }
        line += close;
        output.addLine(line);
    }
    output.flush();
}

void writeMarkdownFile(const ExportTable &table, const QString &path)
{
    ensureParentFolder(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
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
