// SPDX-License-Identifier: MIT
#include "http_headers.h"

#include "errors.h"

#include <QString>

namespace folvia::platform {

// Looks up headers and vets them before sending, both by walking the list in order. A lookup stops
// at the first match and returns a copy, so later duplicates are not seen; the check throws at the
// first bad pair.
std::optional<QByteArray> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

bool holdsLineBreakOrNul(const QByteArray &bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

} // namespace

void ensureHeadersAreSafe(const HttpHeaders &headers)
{
    for (const auto &[name, value] : headers) {
        if (holdsLineBreakOrNul(name))
            throw AppError(QStringLiteral("Refusing to send the request: a header name holds a line break or NUL"));
        // The name has passed its own check by now, so quoting it cannot break the message across
        // lines.
        if (holdsLineBreakOrNul(value))
            throw AppError(QStringLiteral("Refusing to send the request: the value of header \"") +
                           QString::fromLatin1(name) + QStringLiteral("\" holds a line break or NUL"));
    }
}

} // namespace folvia::platform
