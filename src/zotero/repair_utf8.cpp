// SPDX-License-Identifier: MIT
#include "repair_utf8.h"

#include "zotero_json.h"

#include <platform/text.h>

namespace folvia::zotero {

bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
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
        if (u > 0xFF)
            return text;
        if (u >= 0x80)
            ascii = false;
    }
    // ASCII bytes decode to themselves; skip the copies.
    if (ascii)
        return platform::trimmed(text);
    const QByteArray bytes = text.toLatin1();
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
