// SPDX-License-Identifier: MIT
#include "fake_zotero_pages.h"

#include <algorithm>

namespace folvia::test {

namespace {

// Joins the JSON answer from raw bytes, which is valid only because isPlainJsonText first turns
// away keys that would need escaping.
constexpr QLatin1StringView
    kFillerWords("the quick survey of related work shows that careful measurement of reading habits matters ");

bool isPlainJsonText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\';
    });
}

} // namespace

std::optional<QByteArray> syntheticFullTextBody(const QString &key, qsizetype bytes)
{
    if (!isPlainJsonText(key))
        return std::nullopt;
    QByteArray text;
    text.reserve(bytes + kFillerWords.size());
    text += key.toLatin1();
    text += ' ';
    // Whole phrases are added and the surplus is cut off afterwards: 10 bytes for an 8-letter key
    // leave the key, a space and "t".
    while (text.size() < bytes)
        text.append(kFillerWords.data(), kFillerWords.size());
    text.truncate(std::max<qsizetype>(bytes, 0));
    QByteArray body;
    body.reserve(text.size() + 64);
    body += "{\"content\":\"";
    body += text;
    body += "\",\"indexedPages\":1,\"totalPages\":1}";
    return body;
}

} // namespace folvia::test
