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

} // namespace folvia::platform
