#pragma once

// Date and time values as the console exchanges them, and the conversions between them.
// All calendar arithmetic is proleptic Gregorian.

#include <cstdint>
#include <optional>

/// A date and time of day field by field. Whether it reads UTC or local time is the holder's
/// to know. The conversions below accept years 1601 to 30827.
struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;     ///< 1 to 12
    std::uint16_t wDayOfWeek = 0; ///< 0 = Sunday to 6 = Saturday; set by conversions, ignored as input
    std::uint16_t wDay = 0;       ///< 1 to the length of the month
    std::uint16_t wHour = 0;      ///< 0 to 23
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

/// A point in time: 100-nanosecond ticks since 1601-01-01 00:00 UTC. Values from 2^63 on are
/// not times.
struct FILETIME {
    std::uint64_t ticks = 0;

    friend auto operator<=>(const FILETIME&, const FILETIME&) = default;
};

/// An OLE Automation date: days since 1899-12-30 00:00. The fraction is the time of day and
/// counts forward from midnight even for negative values (-1.25 is 1899-12-29 06:00).
using DATE = double;

/// The UTC fields of `time`, day of week included.
/// Throws Win32Exception "Cannot convert datetime" for ticks from 2^63 on.
SYSTEMTIME FileTimeToSystemTime(FILETIME time);

/// The ticks of UTC fields; the day of week is ignored.
/// Throws Win32Exception "Cannot convert datetime" for an invalid date or time of day.
FILETIME SystemTimeToFileTime(const SYSTEMTIME& utc);

/// The local time of the process's time zone (TZ, else the system's zone) at the UTC instant
/// `utc`, day of week included.
/// Throws Win32Exception "Cannot convert datetime" for an invalid date or time of day.
SYSTEMTIME SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc);

/// The fields of an OLE date, rounded to the millisecond; empty for NaN and for dates outside
/// 0100-01-01 to 9999-12-31, which OLE Automation does not represent.
std::optional<SYSTEMTIME> OleDateToSystemTime(DATE date);

/// True when the date fields name a real day in years 1601 to 30827 and the time of day is in range.
bool IsValidSystemTime(const SYSTEMTIME& time);

/// The current local date and time of the process's time zone.
SYSTEMTIME CurrentLocalTime();

/// The current time (UTC), in 100-nanosecond ticks.
FILETIME GetSystemTimeAsFileTime();
