// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>

namespace folvia::platform {

// The local date and time of t in ISO-8601 form without a zone:
// "yyyy-MM-ddTHH:mm:ss.mmm", followed by three more digits for the
// microseconds within the millisecond only when those are not zero
// ("2025-03-01T14:05:09.123", "2025-03-01T14:05:09.123456").
QString isoLocalNoZone(std::chrono::system_clock::time_point t);

} // namespace folvia::platform
