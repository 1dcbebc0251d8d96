// SPDX-License-Identifier: MIT
#include "http_headers.h"

namespace folvia::platform {

std::optional<QByteArray> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace folvia::platform
