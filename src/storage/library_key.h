// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace folvia::storage {

// A selected key of ASCII digits only names a whole group library (its group
// id) rather than a collection; collection keys always hold letters. The one
// place that tells the two apart.
inline bool isGroupLibraryKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace folvia::storage
