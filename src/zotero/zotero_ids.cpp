// SPDX-License-Identifier: MIT
#include "zotero_ids.h"

#include <QUrl>

namespace folvia::zotero {

// Checks ids and keys against plain ASCII ranges, so digits or letters of other scripts fail, and
// percent-encodes path segments.
bool isValidZoteroId(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool isValidZoteroKey(const QString &key)
{
    // Bounds the length before the scan; an empty key would otherwise pass the loop untested.
    if (key.isEmpty() || key.size() > 32)
        return false;
    for (QChar c : key) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!alnum)
            return false;
    }
    return true;
}

QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace folvia::zotero
