// SPDX-License-Identifier: MIT
#include <platform/iso_time.h>

#include <gtest/gtest.h>

#include <ctime>

using namespace folvia::platform;
using namespace std::chrono;

namespace {

// The instant of a local wall-clock time, so the test holds in any zone.
system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so March 2025 is stored as 125
    // and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value makes mktime work out itself whether summer time applies on that date.
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

} // namespace

TEST(IsoLocalNoZone, WritesMillisecondsAndMicrosecondsOnlyWhenPresent)
{
    // The base falls on a whole second, so the fraction in each result is exactly what was added.
    const auto base = localTime(2025, 3, 1, 14, 5, 9);
    EXPECT_EQ(isoLocalNoZone(base + microseconds(123456)), QStringLiteral("2025-03-01T14:05:09.123456"));
    EXPECT_EQ(isoLocalNoZone(base + milliseconds(123)), QStringLiteral("2025-03-01T14:05:09.123"));
    EXPECT_EQ(isoLocalNoZone(base), QStringLiteral("2025-03-01T14:05:09.000"));
    // Any microseconds beyond whole milliseconds switch the fraction from three digits to six,
    // padded with zeros: 7 becomes .000007.
    EXPECT_EQ(isoLocalNoZone(base + microseconds(7)), QStringLiteral("2025-03-01T14:05:09.000007"));
    // Below a microsecond is dropped, not rounded up.
    EXPECT_EQ(isoLocalNoZone(base + nanoseconds(999)), QStringLiteral("2025-03-01T14:05:09.000"));
    // The last microsecond of a year: rounding up anywhere would carry through every field into
    // 2025.
    EXPECT_EQ(isoLocalNoZone(localTime(2024, 12, 31, 23, 59, 59) + microseconds(999999)),
              QStringLiteral("2024-12-31T23:59:59.999999"));
}
