// SPDX-License-Identifier: MIT
#include "iso_time.h"

#include <QtGlobal>

#include <cstdio>
#include <ctime>

namespace folvia::platform {

QString isoLocalNoZone(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    // QDateTime stops at milliseconds, so the fraction comes from the clock's
    // own count and only the whole seconds go through the C library.
    const auto micros = floor<microseconds>(t.time_since_epoch());
    const auto wholeSeconds = floor<std::chrono::seconds>(micros);
    const long long fraction = (micros - wholeSeconds).count();
    const std::time_t whole = static_cast<std::time_t>(wholeSeconds.count());

    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &whole);
#else
    localtime_r(&whole, &local);
#endif

    char buffer[96];
    int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld", 1900 + local.tm_year,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction / 1000);
    if (fraction % 1000 != 0)
        length +=
            std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), "%03lld", fraction % 1000);
    return QString::fromLatin1(buffer, length);
}

} // namespace folvia::platform
