// SPDX-License-Identifier: MIT
#include "text_service.h"

#include <platform/async.h>
#include <platform/debug_log.h>
#include <platform/text.h>

#include <exception>
#include <string>

namespace folvia::ai {
namespace {

// Turns raw source texts into hashed chunks with metadata. splitIntoChunks first has all texts
// cleaned, then cuts each one that is not empty and wraps every piece with makeChunk. Cleaning
// swallows its failures and splitting falls back to one chunk, so one bad text does not stop the
// others.
bool isRemovedControl(char16_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

QString withoutControls(QString text)
{
    qsizetype first = 0;
    while (first < text.size() && !isRemovedControl(text[first].unicode()))
        ++first;
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        if (!isRemovedControl(text[i].unicode()))
            out.append(text[i]);
    }
    return out;
}

TextChunk makeChunk(QString text, const QString &contentType, const std::optional<QString> &parentKey,
                    const nlohmann::ordered_json &extraMetadata)
{
    nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
    metadata["content_type"] = contentType.toStdString();
    if (parentKey)
        metadata["parent_key"] = parentKey->toStdString();
    // Hash and length must be taken before the text is moved into the chunk below.
    metadata["chunk_hash"] = std::to_string(TextService::chunkHashOf(text));
    metadata["chunk_length"] = static_cast<std::int64_t>(text.size());
    if (extraMetadata.is_object()) {
        for (const auto &[key, value] : extraMetadata.items())
            metadata[key] = value;
    }
    return TextChunk{std::move(text), std::move(metadata)};
}

} // namespace

void decodeBasicEntities(QString &text)
{
    // This pass comes before the ampersand one, so "&amp;nbsp;" ends as the text "&nbsp;" and not
    // as a space.
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
}

QString TextService::cleanText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    try {
        QString out = platform::replaceTags(text, u" ");
        // Decoding after the tags are gone keeps an escaped "&lt;b&gt;" as the visible text "<b>".
        // Controls go last because line breaks and tabs are among them: "a", newline, "b" has to
        // become "a b" first, not "ab".
        decodeBasicEntities(out);
        out = platform::collapseWhitespace(out);
        out = platform::trimmed(out);
        return withoutControls(std::move(out));
    } catch (...) {
        platform::debugLog(QStringLiteral("Error cleaning text: "), std::current_exception());
        return QString();
    }
}

QCoro::Task<QStringList> TextService::cleanTexts(QStringList texts) const
{
    QStringList cleaned;
    cleaned.reserve(texts.size());
    for (const QString &text : texts) {
        co_await platform::afterCurrentEvent();
        cleaned.push_back(cleanText(text));
    }
    co_return cleaned;
}

quint32 TextService::chunkHashOf(QStringView text)
{
    // Unsigned arithmetic wraps at 32 bits by design of the hash. The single unit "a" (97) gives
    // 170824770, and an empty text hashes to 0 and is returned as 1.
    quint32 hash = 0;
    for (const QChar unit : text) {
        hash += unit.unicode();
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    hash &= 0x3FFFFFFFu;
    return hash == 0 ? 1 : hash;
}

QStringList TextService::chunkTextsOf(const QString &cleaned) const
{
    // A text of 1999 units stays whole; one of 2000 goes to the splitter.
    if (cleaned.size() < kOneChunkLimit)
        return {cleaned};
    try {
        QStringList pieces = m_splitter.splitText(cleaned);
        // Comparing with a null QString also removes empty pieces. If nothing is left, the whole
        // text is used, so the result has at least one entry.
        pieces.removeAll(QString());
        if (pieces.isEmpty())
            pieces.push_back(cleaned);
        return pieces;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error processing text chunk: "), std::current_exception());
        return {cleaned};
    }
}

QCoro::Task<std::vector<TextChunk>> TextService::splitIntoChunks(QString contentType, QStringList texts,
                                                                 nlohmann::ordered_json extraMetadata,
                                                                 std::optional<QString> parentKey) const
{
    try {
        const QStringList cleaned = co_await cleanTexts(texts);
        std::vector<TextChunk> chunks;
        for (const QString &text : cleaned) {
            // Texts that held only markup, or whose cleaning failed, arrive here empty and give no
            // chunk.
            if (text.isEmpty())
                continue;
            for (QString &piece : chunkTextsOf(text))
                chunks.push_back(makeChunk(std::move(piece), contentType, parentKey, extraMetadata));
        }
        co_return chunks;
    } catch (...) {
        platform::debugLog(QStringLiteral("Error in text splitting: "), std::current_exception());
        throw;
    }
}

} // namespace folvia::ai
