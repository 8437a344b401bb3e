#pragma once

// Texts for display: numbers, byte sizes, dates and times, and string-table texts.
//
// Locales. Locale-dependent texts come from Qt's locale data (CLDR). The user's default locale
// is the application's default QLocale: the one the environment names (LC_ALL, then LC_TIME /
// LC_NUMERIC, then LANG, as Qt reads them) unless the program chose another with
// QLocale::setDefault. A locale name is a language tag such as "en-US" or "de_DE" (either
// separator), or one of the LOCALE_NAME_* values below. A name that Qt does not know fails the
// call with ERROR_INVALID_PARAMETER. LOCALE_NOUSEROVERRIDE is accepted and changes nothing: the
// locale data has no per-user overrides here.
//
// Date pictures (FormatDate) are read as Windows pictures:
//   d / dd          day of month without / with a leading zero
//   ddd / dddd      abbreviated / full day name (QLocale::dayName)
//   M / MM          month number without / with a leading zero
//   MMM / MMMM      abbreviated / full month name; the formatting form (QLocale::monthName)
//                   when the picture has a day number (d or dd), else the standalone form
//   y / yy / yyyy   year modulo 100 without / with a leading zero / full year (yyy and longer
//                   runs as yyyy)
//   g / gg          era: renders nothing (the Gregorian calendar only)
//   'text'          literal text; '' is a single quote; any other character is literal.
// Without a picture the flags pick one: DATE_SHORTDATE (the default) is the locale's short
// format with a two-digit year widened to four digits, DATE_LONGDATE the locale's long format,
// DATE_YEARMONTH "MMMM yyyy", DATE_MONTHDAY the long format without its day name and year.
//
// Time pictures (FormatTime) are read as Windows pictures:
//   h / hh          hour on a 12-hour clock without / with a leading zero
//   H / HH          hour on a 24-hour clock without / with a leading zero
//   m / mm, s / ss  minutes, seconds
//   t / tt          first character of / whole AM or PM marker (QLocale::amText / pmText)
//   'text'          literal text, as for dates.
// Without a picture the locale's long time format is used with its time zone and fraction of
// seconds left out. TIME_NOSECONDS, TIME_NOMINUTESORSECONDS and TIME_NOTIMEMARKER remove those
// fields together with the separator before them (after them when the field comes first);
// TIME_FORCE24HOURFORMAT reads h as H.
// Numbers inside dates and times use ASCII digits.

#include "manager/client/datetime.h"

#include <cstdint>
#include <string>

/// The user's default locale.
inline constexpr const char* LOCALE_NAME_USER_DEFAULT = nullptr;
/// The invariant locale (English names, no territory).
inline constexpr const char LOCALE_NAME_INVARIANT[] = "";
/// The locale of the environment, whatever the program's default.
inline constexpr const char LOCALE_NAME_SYSTEM_DEFAULT[] = "!x-sys-default-locale";

inline constexpr std::uint32_t LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr std::uint32_t LOCALE_USE_CP_ACP = 0x40000000;

inline constexpr std::uint32_t DATE_SHORTDATE = 0x01;
inline constexpr std::uint32_t DATE_LONGDATE = 0x02;
inline constexpr std::uint32_t DATE_USE_ALT_CALENDAR = 0x04; ///< accepted; the Gregorian calendar is used
inline constexpr std::uint32_t DATE_YEARMONTH = 0x08;
inline constexpr std::uint32_t DATE_LTRREADING = 0x10; ///< accepted; no direction marks are added
inline constexpr std::uint32_t DATE_RTLREADING = 0x20; ///< accepted; no direction marks are added
inline constexpr std::uint32_t DATE_AUTOLAYOUT = 0x40; ///< accepted; no direction marks are added
inline constexpr std::uint32_t DATE_MONTHDAY = 0x80;

inline constexpr std::uint32_t TIME_NOMINUTESORSECONDS = 0x1;
inline constexpr std::uint32_t TIME_NOSECONDS = 0x2;
inline constexpr std::uint32_t TIME_NOTIMEMARKER = 0x4;
inline constexpr std::uint32_t TIME_FORCE24HOURFORMAT = 0x8;

/// Decimal digits in groups of three separated by a blank, whatever the locale ("1 234 567", "0").
std::string FormatNumber(std::uint64_t value);

/// A short size text with three significant digits, truncated, in units of 1024: "532 bytes",
/// "1.30 KB", "22.9 KB", "2.28 MB" (units KB, MB, GB, TB, PB, EB); the decimal separator is the
/// user's locale's.
std::string FormatByteSize(std::uint64_t value);

/// "%s (%s bytes)" with FormatByteSize and FormatNumber of the value: "1.30 KB (1 340 bytes)".
std::string FormatSizeWithBytes(std::uint64_t value);

/// The date of `date` (the current local date when null; its time of day and day of week are
/// ignored) in the locale, after the picture `format`, or after the picture the flags choose
/// when `format` is null (see the top of this file).
/// Throws Win32Exception "Cannot format date": ERROR_INVALID_FLAGS for unknown flags, for more
/// than one picture flag or for a picture flag together with a picture; ERROR_INVALID_PARAMETER
/// for an unknown locale or an invalid date.
std::string FormatDate(const char* localeName, std::uint32_t flags, const SYSTEMTIME* date, const char* format);

/// The time of day of `time` (the current local time when null; its date is ignored) in the
/// locale, after the picture `format` or the locale's own when null, shaped by the TIME_* flags.
/// Throws Win32Exception "Cannot format time": ERROR_INVALID_FLAGS for unknown flags,
/// ERROR_INVALID_PARAMETER for an unknown locale or an invalid time of day.
std::string FormatTime(const char* localeName, std::uint32_t flags, const SYSTEMTIME* time, const char* format);

/// The date part of an OLE date as the user's default locale writes a short date (as
/// FormatDate with DATE_SHORTDATE), or "Invalid DateTime" when the value is no date.
std::string OleDateText(DATE date);

/// A time picture for the locale's clock: "HH:mm" for a 24-hour clock, else "tt hh:mm" when the
/// locale writes the AM/PM marker first, else "hh:mm tt".
/// Throws Win32Exception "Cannot get system locale information" for an unknown locale.
std::string TimePatternForLocale(const char* localeName);

/// "%u", "%d" and "%llu" of the value.
std::string DecimalText(std::uint32_t value);
std::string DecimalText(std::int32_t value);
std::string DecimalText(std::uint64_t value);

/// The console's string-table text of `id`, or an empty text when the table has none.
std::string LoadText(std::uint32_t id);
