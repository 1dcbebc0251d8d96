// SPDX-License-Identifier: MIT
#pragma once

#include "cancellation.h"
#include "http_headers.h"

#include <QByteArray>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace folvia::platform {

// The time-out of Web API calls that set none of their own.
inline constexpr std::chrono::milliseconds kDefaultApiTimeout = std::chrono::seconds(30);

enum class RedirectPolicy {
    SameOrigin, // follow redirects that keep scheme, host and port
    None,       // hand a 3xx answer back as the response
};

enum class TimeoutMode {
    Total,      // the whole exchange must end within the time-out
    Inactivity, // the time-out restarts whenever bytes move (long downloads)
};

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // No value: no time-out; the request lasts as long as the peer keeps it.
    std::optional<std::chrono::milliseconds> timeout;
    TimeoutMode timeoutMode = TimeoutMode::Total;
    // Ends the exchange after this long whatever the time-out above does, so
    // a peer that keeps sending a byte now and then cannot hold it for ever.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Cancelling it aborts the request at once; it then fails in transport
    // with the kind Cancelled.
    CancellationToken cancellation;
    RedirectPolicy redirects = RedirectPolicy::SameOrigin;
};

// The UTF-8 text of a JSON value as it goes on the wire: compact, keys in
// their order, invalid UTF-8 in strings replaced by U+FFFD (never throws).
QByteArray jsonBytes(const nlohmann::ordered_json &value);

} // namespace folvia::platform
