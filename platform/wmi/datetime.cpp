/*
 * Converts between DMTF datetime text, its checked fields and microsecond UTC instants. Parsing
 * reads fixed character positions and then validates every field with FieldsValid. Formatting runs
 * the same check first, so only in-range fields are ever written. FromTimePoint checks ranges
 * before any date arithmetic.
 */
#include "platform/wmi/datetime.h"

#include "platform/wmi/error.h"

#include <cstdio>

namespace platform::wmi {

namespace {

constexpr std::size_t kDmtfLength = 25;

// Reads at most six digits, so the value stays far below the range of int. The caller keeps pos +
// count within text.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

bool FieldsValid(const DmtfDateTime& v) {
    using namespace std::chrono;
    if (v.year < 1 || v.year > 9999 || v.month < 1 || v.month > 12 || v.day < 1) return false;
    // year_month_day_last gives the month's real length, leap years included. For example, 2024/02
    // gives 29 and 2023/02 gives 28, so day 29 passes only in 2024.
    const year_month_day_last last{year{v.year} / month{static_cast<unsigned>(v.month)} / std::chrono::last};
    if (static_cast<unsigned>(v.day) > static_cast<unsigned>(last.day())) return false;
    return v.hour >= 0 && v.hour <= 23 && v.minute >= 0 && v.minute <= 59 && v.second >= 0 &&
           v.second <= 59 && v.microsecond >= 0 && v.microsecond <= 999999 && v.utcOffset >= -999 &&
           v.utcOffset <= 999;
}

} // namespace

std::optional<DmtfDateTime> TryParseDmtfDateTime(std::string_view text) {
    // Checks the length, the '.' at index 14 and the sign at index 21 before reading any digits.
    // For example, "20240131235959.000000+060" gives 2024-01-31, 23:59:59, offset +60.
    if (text.size() != kDmtfLength || text[14] != '.' || (text[21] != '+' && text[21] != '-')) {
        return std::nullopt;
    }
    DmtfDateTime v;
    int offset = 0;
    if (!ReadDigits(text, 0, 4, v.year) || !ReadDigits(text, 4, 2, v.month) ||
        !ReadDigits(text, 6, 2, v.day) || !ReadDigits(text, 8, 2, v.hour) ||
        !ReadDigits(text, 10, 2, v.minute) || !ReadDigits(text, 12, 2, v.second) ||
        !ReadDigits(text, 15, 6, v.microsecond) || !ReadDigits(text, 22, 3, offset)) {
        return std::nullopt;
    }
    v.utcOffset = text[21] == '-' ? -offset : offset;
    if (!FieldsValid(v)) return std::nullopt;
    return v;
}

DmtfDateTime ParseDmtfDateTime(std::string_view text) {
    if (auto value = TryParseDmtfDateTime(text)) return *value;
    // Quote at most a short prefix: the text may be hostile or huge.
    std::string shown(text.substr(0, 40));
    for (char& c : shown) {
        // Control and non-ASCII bytes are shown as '?', so the message stays printable.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    throw Error(WBEM_E_INVALID_SYNTAX, "'" + shown + "' is not a CIM datetime (yyyymmddHHMMSS.mmmmmmsUUU)");
}

std::string FormatDmtfDateTime(const DmtfDateTime& v) {
    if (!FieldsValid(v)) throw Error(WBEM_E_INVALID_PARAMETER, "datetime fields out of range");
    char buffer[96];
    // Validated fields fit these widths exactly, giving 25 characters. The sign comes from
    // utcOffset and the three digits from its magnitude, so -60 writes "-060".
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d.%06d%c%03d", v.year, v.month, v.day,
                  v.hour, v.minute, v.second, v.microsecond, v.utcOffset < 0 ? '-' : '+',
                  v.utcOffset < 0 ? -v.utcOffset : v.utcOffset);
    return buffer;
}

TimePoint ToTimePoint(const DmtfDateTime& v) {
    using namespace std::chrono;
    const sys_days date{year{v.year} / month{static_cast<unsigned>(v.month)} /
                        day{static_cast<unsigned>(v.day)}};
    // Subtracting the offset maps local time to UTC: 12:00 at +060 is 11:00 UTC.
    return TimePoint{date} + hours{v.hour} + minutes{v.minute} + seconds{v.second} +
           microseconds{v.microsecond} - minutes{v.utcOffset};
}

DmtfDateTime FromTimePoint(TimePoint instant, int utcOffsetMinutes) {
    using namespace std::chrono;
    if (utcOffsetMinutes < -999 || utcOffsetMinutes > 999) {
        throw Error(WBEM_E_INVALID_PARAMETER, "UTC offset out of range");
    }
    // Range checks before any arithmetic, so that extreme instants cannot overflow.
    const TimePoint first{sys_days{year{1} / January / 1}};
    const TimePoint end{sys_days{year{10000} / January / 1}};
    const minutes offset{utcOffsetMinutes};
    // Offsets are at most 999 minutes, which is under a day. Bounding the instant to a day beyond
    // each end keeps instant + offset from overflowing before the exact checks on the local year.
    if (instant < first - hours{24} || instant >= end + hours{24} || instant + offset < first ||
        instant + offset >= end) {
        throw Error(WBEM_E_INVALID_PARAMETER, "instant outside the years 1 to 9999");
    }
    const TimePoint local = instant + offset;
    // Flooring rather than truncating keeps instants before 1970 on the right day. hh_mm_ss then
    // splits the remainder within that day.
    const sys_days date = floor<days>(local);
    const year_month_day ymd{date};
    const hh_mm_ss<microseconds> time{local - TimePoint{date}};
    DmtfDateTime v;
    v.year = static_cast<int>(ymd.year());
    v.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    v.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    v.hour = static_cast<int>(time.hours().count());
    v.minute = static_cast<int>(time.minutes().count());
    v.second = static_cast<int>(time.seconds().count());
    v.microsecond = static_cast<int>(time.subseconds().count());
    v.utcOffset = utcOffsetMinutes;
    return v;
}

} // namespace platform::wmi
