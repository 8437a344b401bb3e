#pragma once

// Provider datetimes (CIM/DMTF text) and the console's local-time OLE dates. The local time zone
// is the process's (TZ, else the system's); local times convert with the zone's rules at that
// date, daylight saving time included.

#include "manager/client/datetime.h"

#include <optional>
#include <string>
#include <string_view>

/// The DMTF text, in UTC with offset +000, of a local date and time. An OLE date that is not a
/// date (NaN, outside 0100-01-01 to 9999-12-31) raises SimpleException "Cannot convert
/// datetime."; a local time outside what the conversions cover (before 1601 or after 9999 in
/// UTC) raises Win32Exception "Cannot convert datetime".
std::string LocalDateToCimDateTime(DATE localDate);

/// The local date and time of DMTF text with any UTC offset. Text that is not a DMTF datetime
/// raises ComException(WBEM_E_INVALID_SYNTAX) with an empty context; an instant the conversions
/// cannot hold raises Win32Exception "Cannot convert datetime", and a local time after 9999
/// SimpleException "Cannot convert datetime.".
DATE CimDateTimeToLocalDate(std::string_view dmtf);

/// The OLE date of date and time fields (days since 1899-12-30; the fraction counts forward
/// from midnight even before that day). Nothing when the fields are invalid or outside 0100 to
/// 9999.
std::optional<DATE> SystemTimeToOleDate(const SYSTEMTIME& time);
