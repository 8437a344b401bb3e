/*
 * Converts between the console's local OLE dates and provider DMTF datetime text. Going out, an
 * OLE date becomes fields, is moved to UTC through mktime and a count of 100-ns FILETIME ticks,
 * and is formatted with offset zero. Coming in, the text is parsed, its minute offset is taken off
 * the tick count, and the UTC fields become local fields and then an OLE date through
 * SystemTimeToOleDate. Each stage fails with its own exception: SimpleException, Win32Exception or
 * ComException.
 */
#include "manager/client/wmi_datetime.h"

#include "manager/client/exception.h"
#include "platform/base/win32_error.h"
#include "platform/wmi/datetime.h"
#include "platform/wmi/error.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
// Turns the DMTF offset in minutes into ticks: an offset of +060 gives 60 × 600,000,000 =
// 36,000,000,000 ticks.
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;
// 24 × 60 × 60 × 1000 = 86,400,000, the divisor that turns a time of day into the fractional part
// of an OLE date.
constexpr double kMillisecondsPerDay = 86'400'000.0;

[[noreturn]] void ConversionFailed(std::uint32_t code = ERROR_INVALID_PARAMETER) {
    throw Win32Exception(code, "Cannot convert datetime");
}

// The UTC fields of local fields, by the zone's rules at that date. mktime picks the offset for
// the date itself; a local time inside a daylight-saving gap is moved forward as mktime does.
SYSTEMTIME LocalToUtc(const SYSTEMTIME& local) {
    SystemTimeToFileTime(local); // validates the fields (years 1601 on) with the usual failure
    std::tm fields{};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    // -1 lets mktime decide from the date itself whether daylight saving applies, instead of
    // forcing either answer.
    fields.tm_isdst = -1;
    tzset(); // mktime need not notice a changed TZ otherwise
    // -1 is also a real result (one second before 1970 UTC), so only a set errno marks a failure.
    errno = 0;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) {
        ConversionFailed(platform::Win32ErrorFromErrno(errno));
    }
    // Moves from the Unix epoch to the FILETIME epoch: a mktime result of 0 gives 11,644,473,600
    // seconds.
    const std::int64_t sinceFileTimeEpoch = static_cast<std::int64_t>(seconds) + kUnixEpochSeconds;
    // A count before 1601 would be negative and cannot become the unsigned FILETIME.
    if (sinceFileTimeEpoch < 0) ConversionFailed();
    // mktime works in whole seconds, so the milliseconds are added back as ticks: 250 ms adds
    // 2,500,000.
    return FileTimeToSystemTime(
        FILETIME{static_cast<std::uint64_t>(sinceFileTimeEpoch * kTicksPerSecond + local.wMilliseconds * kTicksPerMillisecond)});
}

} // namespace

std::optional<DATE> SystemTimeToOleDate(const SYSTEMTIME& time) {
    using namespace std::chrono;
    // Out-of-range time fields are refused here; an impossible month or day is left to date.ok()
    // below.
    if (time.wYear < 100 || time.wYear > 9999 || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 ||
        time.wMilliseconds > 999) {
        return std::nullopt;
    }
    const year_month_day date{year{time.wYear}, month{time.wMonth}, day{time.wDay}};
    if (!date.ok()) return std::nullopt;
    // Whole days from 1899-12-30: 1900-01-01 gives 2, and 1899-12-29 gives -1.
    const auto dayNumber = (sys_days{date} - sys_days{year{1899} / December / 30}).count();
    const double fraction =
        (((time.wHour * 60.0 + time.wMinute) * 60.0 + time.wSecond) * 1000.0 + time.wMilliseconds) / kMillisecondsPerDay;
    // Before day 0 the fraction is subtracted, so 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
    return dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
}

std::string LocalDateToCimDateTime(DATE localDate) {
    const std::optional<SYSTEMTIME> local = OleDateToSystemTime(localDate);
    if (!local) throw SimpleException("Cannot convert datetime.");
    const SYSTEMTIME utc = LocalToUtc(*local);
    platform::wmi::DmtfDateTime value;
    value.year = utc.wYear;
    value.month = utc.wMonth;
    value.day = utc.wDay;
    value.hour = utc.wHour;
    value.minute = utc.wMinute;
    value.second = utc.wSecond;
    // DMTF holds microseconds, so 250 ms becomes 250000.
    value.microsecond = utc.wMilliseconds * 1000;
    // The fields are already UTC, so the text carries offset +000.
    value.utcOffset = 0;
    try {
        return platform::wmi::FormatDmtfDateTime(value);
    } catch (const platform::wmi::Error&) {
        ConversionFailed(); // a UTC year past 9999
    }
}

DATE CimDateTimeToLocalDate(std::string_view dmtf) {
    platform::wmi::DmtfDateTime value;
    try {
        value = platform::wmi::ParseDmtfDateTime(dmtf);
    } catch (const platform::wmi::Error& error) {
        throw ComException(error.Code());
    }
    SYSTEMTIME written;
    written.wYear = static_cast<std::uint16_t>(value.year);
    written.wMonth = static_cast<std::uint16_t>(value.month);
    written.wDay = static_cast<std::uint16_t>(value.day);
    written.wHour = static_cast<std::uint16_t>(value.hour);
    written.wMinute = static_cast<std::uint16_t>(value.minute);
    written.wSecond = static_cast<std::uint16_t>(value.second);
    // Integer division drops the sub-millisecond part: 123456 µs becomes 123 ms.
    written.wMilliseconds = static_cast<std::uint16_t>(value.microsecond / 1000);
    const FILETIME writtenTime = SystemTimeToFileTime(written);

    // A positive offset means the text is ahead of UTC, so it is subtracted: 12:00 with +060
    // becomes 11:00 UTC.
    const std::int64_t shift = static_cast<std::int64_t>(value.utcOffset) * kTicksPerMinute;
    const auto ticks = static_cast<std::int64_t>(writtenTime.ticks);
    // A result before 1601 cannot be held as a FILETIME.
    if (ticks - shift < 0) ConversionFailed();
    const SYSTEMTIME utc = FileTimeToSystemTime(FILETIME{static_cast<std::uint64_t>(ticks - shift)});
    const SYSTEMTIME local = SystemTimeToTzSpecificLocalTime(utc);
    // A local time that lands past 9999 gives nothing here.
    const std::optional<DATE> date = SystemTimeToOleDate(local);
    if (!date) throw SimpleException("Cannot convert datetime.");
    return *date;
}
