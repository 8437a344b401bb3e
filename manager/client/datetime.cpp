/*
 * Converts between FILETIME ticks (100 ns each, counted from 1601), SYSTEMTIME fields, OLE DATE
 * days counted from 1899-12-30, and local time. Every conversion goes through a day count since
 * 1970-01-01: DaysFromCivil and CivilFromDays are its two directions, and SetTimeOfDay fills the
 * clock fields from the milliseconds of the day. Local time comes from localtime_r after tzset,
 * and its date fields are then rebuilt here so that the day of week is computed as well. Invalid
 * input raises Win32Exception "Cannot convert datetime".
 */
#include "manager/client/datetime.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace {

constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
constexpr std::int64_t kTicksPerDay = kTicksPerMillisecond * kMillisecondsPerDay;
// Days from 1970-01-01 to 1601-01-01 and to 1899-12-30.
constexpr std::int64_t kFileTimeEpochDay = -134'774;
constexpr std::int64_t kOleEpochDay = -25'569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the previous year here.
    year -= month <= 2;
    // Rounds the era down for negative years, since integer division truncates toward zero.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + static_cast<std::int64_t>(dayOfEra) - 719'468;
}

// Date fields (and day of week) of a day counted from 1970-01-01.
void CivilFromDays(std::int64_t days, SYSTEMTIME& out) {
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(shifted - era * 146'097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    out.wYear = static_cast<std::uint16_t>(year);
    out.wMonth = static_cast<std::uint16_t>(month);
    out.wDay = static_cast<std::uint16_t>(day);
    // 1970-01-01 was a Thursday.
    out.wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 4) % 7);
}

void SetTimeOfDay(std::int64_t milliseconds, SYSTEMTIME& out) {
    // Expects milliseconds within one day, because the hour is not reduced modulo 24.
    out.wHour = static_cast<std::uint16_t>(milliseconds / 3'600'000);
    out.wMinute = static_cast<std::uint16_t>(milliseconds / 60'000 % 60);
    out.wSecond = static_cast<std::uint16_t>(milliseconds / 1000 % 60);
    out.wMilliseconds = static_cast<std::uint16_t>(milliseconds % 1000);
}

std::int64_t MillisecondsOfDay(const SYSTEMTIME& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * std::int64_t{1000} + t.wMilliseconds;
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

[[noreturn]] void ConversionFailed() { throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot convert datetime"); }

} // namespace

bool IsValidSystemTime(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
           t.wMilliseconds < 1000;
}

SYSTEMTIME FileTimeToSystemTime(FILETIME time) {
    // Ticks with the top bit set would turn negative in the signed cast below.
    if (time.ticks >= (std::uint64_t{1} << 63)) ConversionFailed();
    const auto ticks = static_cast<std::int64_t>(time.ticks);
    SYSTEMTIME out;
    // Ticks 0 give day -134'774, which is 1601-01-01 at midnight.
    CivilFromDays(ticks / kTicksPerDay + kFileTimeEpochDay, out);
    SetTimeOfDay(ticks % kTicksPerDay / kTicksPerMillisecond, out);
    return out;
}

FILETIME SystemTimeToFileTime(const SYSTEMTIME& utc) {
    if (!IsValidSystemTime(utc)) ConversionFailed();
    // Validation keeps the year at 1601 or later, so days are never negative here.
    const std::int64_t days = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) - kFileTimeEpochDay;
    return FILETIME{static_cast<std::uint64_t>(days * kTicksPerDay + MillisecondsOfDay(utc) * kTicksPerMillisecond)};
}

SYSTEMTIME SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc) {
    if (!IsValidSystemTime(utc)) ConversionFailed();
    // Whole seconds since 1970 in UTC. The milliseconds are dropped here and added back from utc
    // after the conversion.
    const std::int64_t seconds = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) * 86'400 + MillisecondsOfDay(utc) / 1000;
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    tzset(); // localtime_r need not notice a changed TZ otherwise
    if (!localtime_r(&when, &local)) throw Win32Exception(platform::Win32ErrorFromErrno(errno), "Cannot convert datetime");
    SYSTEMTIME out;
    CivilFromDays(DaysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                static_cast<unsigned>(local.tm_mday)),
                  out);
    SetTimeOfDay((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} + utc.wMilliseconds,
                 out);
    // The shift to local time can move a date at either end of the valid range past that end.
    if (!IsValidSystemTime(out)) ConversionFailed();
    return out;
}

std::optional<SYSTEMTIME> OleDateToSystemTime(DATE date) {
    // 0100-01-01 and the day after 9999-12-31.
    constexpr double kFirst = -657'434.0;
    constexpr double kEnd = 2'958'466.0;
    // NaN, infinities and dates outside 0100-01-01 to 9999-12-31 are not converted, and the result
    // is empty rather than an exception.
    if (!std::isfinite(date) || date < kFirst || date >= kEnd) return std::nullopt;
    const double wholeDays = std::trunc(date);
    // The fraction is taken as a time of day whatever its sign. For example, -0.5 has whole part 0
    // and gives 1899-12-30 12:00.
    auto milliseconds = static_cast<std::int64_t>(std::llround(std::fabs(date - wholeDays) * kMillisecondsPerDay));
    std::int64_t day = static_cast<std::int64_t>(wholeDays) + kOleEpochDay;
    // Rounding can reach a full day, as it does for 0.9999999999, and that day is then carried
    // into the next one.
    if (milliseconds >= kMillisecondsPerDay) {
        milliseconds -= kMillisecondsPerDay;
        ++day;
    }
    SYSTEMTIME out;
    CivilFromDays(day, out);
    // A carry from the last day of 9999 can land in year 10000.
    if (out.wYear > 9999) return std::nullopt;
    SetTimeOfDay(milliseconds, out);
    return out;
}

SYSTEMTIME CurrentLocalTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    tzset();
    localtime_r(&seconds, &local);
    SYSTEMTIME out;
    CivilFromDays(DaysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                static_cast<unsigned>(local.tm_mday)),
                  out);
    SetTimeOfDay((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} + milliseconds % 1000,
                 out);
    return out;
}

FILETIME GetSystemTimeAsFileTime() {
    const auto sinceUnixEpoch = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // Microseconds times 10 are ticks, and the offset adds the ticks from 1601 to 1970.
    return FILETIME{static_cast<std::uint64_t>(-kFileTimeEpochDay * kTicksPerDay + sinceUnixEpoch * 10)};
}
