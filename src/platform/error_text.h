// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <exception>

namespace folvia::platform {

// The failure's own text, without the prefix printable() puts in front:
// an AppError's message, another std::exception's what(), else "Unknown error".
QString messageText(const std::exception_ptr &error);

} // namespace folvia::platform
