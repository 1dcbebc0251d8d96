// SPDX-License-Identifier: MIT
#include "repair_utf8.h"

#include "zotero_json.h"

#include <platform/json_repair.h>
#include <platform/text.h>

namespace folvia::zotero {

// Restores text whose UTF-8 bytes were taken for one character each. The JSON overload brings its
// value to text and passes it to the QString one, which turns the characters back into bytes and
// decodes them if this check accepts them; the check advances sequence by sequence until the end
// or a negative length.
bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype length = platform::utf8SequenceAt(p, n, i);
        if (length < 0)
            return false;
        i += length;
    }
    return true;
}

QString repairUtf8Text(const QString &text)
{
    if (text.isEmpty())
        return text;
    bool ascii = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Such a character cannot stem from a single byte, and toLatin1 would lose it.
        if (u > 0xFF)
            return text;
        if (u >= 0x80)
            ascii = false;
    }
    // ASCII bytes decode to themselves; skip the copies.
    if (ascii)
        return platform::trimmed(text);
    const QByteArray bytes = text.toLatin1();
    // Genuine Latin-1 text usually ends here: a lone "é" is the byte 0xE9, an incomplete sequence.
    if (!isStrictUtf8(bytes))
        return text;
    return platform::trimmed(QString::fromUtf8(bytes));
}

QString repairUtf8Text(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string()) {
        const auto &s = value.get_ref<const std::string &>();
        return repairUtf8Text(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    }
    return repairUtf8Text(textForm(value));
}

} // namespace folvia::zotero
