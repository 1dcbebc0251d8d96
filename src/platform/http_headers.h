// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

namespace folvia::platform {

// Header name/value pairs in the order they are sent or were received.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header called `name`, compared without regard to case.
std::optional<QByteArray> findHeader(const HttpHeaders &headers, QByteArrayView name);

// Raises AppError when a header name or value holds CR, LF or NUL: sent as
// they are, such bytes would end the header and start another one (a stored
// key could add headers to every request). The message names a clean header
// name and never shows a value.
void ensureHeadersAreSafe(const HttpHeaders &headers);

} // namespace folvia::platform
