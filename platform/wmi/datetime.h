#pragma once

// CIM (DMTF) datetimes: the 25-character text "yyyymmddHHMMSS.mmmmmmsUUU", where s is '+' or '-'
// and UUU the offset of the written local time from UTC in minutes ("+060" is one hour east of
// UTC). Only absolute datetimes with every field present are accepted: no intervals, no '*'
// wildcards.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::wmi {

/// Microsecond instants on the UTC time line.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

struct DmtfDateTime {
    int year = 1601;      // 1..9999
    int month = 1;        // 1..12
    int day = 1;          // 1..days in that month
    int hour = 0;         // 0..23
    int minute = 0;       // 0..59
    int second = 0;       // 0..59
    int microsecond = 0;  // 0..999999
    int utcOffset = 0;    // minutes east of UTC, -999..999

    bool operator==(const DmtfDateTime&) const = default;
};

/// The fields of a DMTF text; nothing when the text is not exactly one valid datetime.
std::optional<DmtfDateTime> TryParseDmtfDateTime(std::string_view text);
/// As TryParseDmtfDateTime; a malformed text throws Error(WBEM_E_INVALID_SYNTAX) quoting it.
DmtfDateTime ParseDmtfDateTime(std::string_view text);
/// The DMTF text; fields out of their ranges throw Error(WBEM_E_INVALID_PARAMETER).
std::string FormatDmtfDateTime(const DmtfDateTime& value);

/// The instant the datetime names: its local fields minus its UTC offset.
TimePoint ToTimePoint(const DmtfDateTime& value);
/// The datetime of an instant written with the given UTC offset (0 writes UTC). An instant whose
/// written year falls outside 1..9999, or an offset outside -999..999, throws
/// Error(WBEM_E_INVALID_PARAMETER).
DmtfDateTime FromTimePoint(TimePoint instant, int utcOffsetMinutes = 0);

} // namespace platform::wmi
