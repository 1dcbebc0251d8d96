// SPDX-License-Identifier: MIT
#include "http_request.h"

namespace folvia::platform {

// Dumps without indentation, leaving non-ASCII characters as UTF-8 instead of escapes, then copies
// by explicit length.
QByteArray jsonBytes(const nlohmann::ordered_json &value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace folvia::platform
