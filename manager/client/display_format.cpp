/*
 * Turns numbers, byte sizes, dates and times into display text, and locale names into Qt locales.
 * A date or time picture, given by the caller or taken from the locale's Qt format, is parsed into
 * segments (fields with a run width, and literal text), optionally pruned by RemoveFields, then
 * rendered field by field from a SYSTEMTIME. FormatDate and FormatTime check their flags first,
 * then resolve the locale and validate the value, and only then build and render the picture.
 * Literal segments are kept merged, so a field has at most one literal segment on each side, and
 * the pruning relies on that.
 */
#include "manager/client/display_format.h"

#include "manager/client/exception.h"
#include "manager/resources/resources.h"
#include "platform/base/string_table.h"
#include "platform/base/text_format.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"

#include <QChar>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The error code thrown where the header documents ERROR_INVALID_FLAGS.
constexpr std::uint32_t kErrorInvalidFlags = 1004;
// Accepted in any call; neither bit changes the result.
constexpr std::uint32_t kLocaleFlags = LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP;
// The picture-choosing flags; FormatDate allows at most one of them, and none together with an
// explicit picture.
constexpr std::uint32_t kDatePictureFlags = DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH | DATE_MONTHDAY;
// Every bit FormatDate accepts; any other bit fails the call.
constexpr std::uint32_t kDateFlags =
    kLocaleFlags | kDatePictureFlags | DATE_USE_ALT_CALENDAR | DATE_LTRREADING | DATE_RTLREADING | DATE_AUTOLAYOUT;
// Every bit FormatTime accepts; any other bit fails the call.
constexpr std::uint32_t kTimeFlags =
    kLocaleFlags | TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT;

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// Null is the default QLocale, the empty name the C locale, and the system marker the
// environment's locale. Qt falls back to C for a name it does not know, so a C result counts as
// unknown (empty) unless the name itself was "C" or "POSIX".
std::optional<QLocale> ResolveLocale(const char* name) {
    // A pointer comparison: LOCALE_NAME_USER_DEFAULT is null, so this test must run before a
    // string_view is built from the name.
    if (name == LOCALE_NAME_USER_DEFAULT) return QLocale();
    const std::string_view view(name);
    if (view.empty()) return QLocale::c();
    if (view == LOCALE_NAME_SYSTEM_DEFAULT) return QLocale::system();
    QLocale locale(QString::fromUtf8(name));
    if (locale.language() == QLocale::C && view != "C" && view != "POSIX") return std::nullopt;
    return locale;
}

// A picture as a list of fields and the literal text between them.
enum class Field { Literal, Day, Month, Year, Era, Hour12, Hour24, Minute, Second, Marker, Omitted };

// Width is the length of the letter run, e.g. 3 for "MMM"; literal segments keep width 0.
struct Segment {
    Field field;
    int width = 0;
    std::string text; // literal text only
};
using Segments = std::vector<Segment>;

// Joins onto a preceding literal, so consecutive literal characters form one segment; empty text
// adds nothing.
void AppendLiteral(Segments& segments, std::string_view text) {
    if (text.empty()) return;
    if (!segments.empty() && segments.back().field == Field::Literal)
        segments.back().text += text;
    else
        segments.push_back({Field::Literal, 0, std::string(text)});
}

// Reads a quoted literal starting at the quote at `pos`; '' stands for one quote, inside
// quotes and out. An unterminated quote runs to the end.
void ReadQuoted(std::string_view picture, std::size_t& pos, Segments& segments) {
    // Two quotes in a row outside a literal ("''") give one quote and end the read here.
    ++pos;
    if (pos < picture.size() && picture[pos] == '\'') {
        AppendLiteral(segments, "'");
        ++pos;
        return;
    }
    std::string text;
    while (pos < picture.size()) {
        // Inside a literal, "''" is an escaped quote ("'it''s'" yields it's), and a lone quote
        // closes the literal.
        if (picture[pos] == '\'') {
            if (pos + 1 < picture.size() && picture[pos + 1] == '\'') {
                text += '\'';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        text += picture[pos++];
    }
    AppendLiteral(segments, text);
}

// Counts the equal characters starting at pos, at least 1 when pos is in range; e.g. 4 for
// "yyyy/".
std::size_t RunLength(std::string_view picture, std::size_t pos) {
    std::size_t end = pos;
    while (end < picture.size() && picture[end] == picture[pos]) ++end;
    return end - pos;
}

// A Windows picture; `fieldOf` names the field of a letter (Literal for none).
template <class FieldOf>
Segments ParsePicture(std::string_view picture, FieldOf fieldOf) {
    Segments segments;
    for (std::size_t pos = 0; pos < picture.size();) {
        const char c = picture[pos];
        if (c == '\'') {
            ReadQuoted(picture, pos, segments);
            continue;
        }
        const Field field = fieldOf(c);
        if (field == Field::Literal) {
            AppendLiteral(segments, picture.substr(pos, 1));
            ++pos;
            continue;
        }
        // Each run of one field letter becomes one segment: "dd/MM/yyyy" gives Day 2, "/", Month
        // 2, "/", Year 4.
        const std::size_t run = RunLength(picture, pos);
        segments.push_back({field, static_cast<int>(run), {}});
        pos += run;
    }
    return segments;
}

Segments ParseDatePicture(std::string_view picture) {
    return ParsePicture(picture, [](char c) {
        switch (c) {
        case 'd': return Field::Day;
        case 'M': return Field::Month;
        case 'y': return Field::Year;
        case 'g': return Field::Era;
        default: return Field::Literal;
        }
    });
}

Segments ParseTimePicture(std::string_view picture) {
    return ParsePicture(picture, [](char c) {
        switch (c) {
        case 'h': return Field::Hour12;
        case 'H': return Field::Hour24;
        case 'm': return Field::Minute;
        case 's': return Field::Second;
        case 't': return Field::Marker;
        default: return Field::Literal;
        }
    });
}

// A Qt time format: h is a 12-hour clock only when the format has an AM/PM marker (a, A, ap,
// AP in any case); time zones (t), fractions of seconds (z) and letters Qt does not know are
// left out.
Segments ParseQtTimeFormat(const QString& format) {
    const std::string picture = ToUtf8(format);
    // The format is scanned outside quotes first, because whether h means a 12-hour clock depends
    // on a marker anywhere in it, even after the hour.
    bool hasMarker = false;
    {
        bool quoted = false;
        for (char c : picture) {
            if (c == '\'') quoted = !quoted;
            if (!quoted && (c == 'a' || c == 'A')) hasMarker = true;
        }
    }
    Segments segments;
    for (std::size_t pos = 0; pos < picture.size();) {
        const char c = picture[pos];
        if (c == '\'') {
            ReadQuoted(picture, pos, segments);
            continue;
        }
        // Any character that is not an ASCII letter is literal.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            AppendLiteral(segments, picture.substr(pos, 1));
            ++pos;
            continue;
        }
        std::size_t run = RunLength(picture, pos);
        // Letters not handled below (z, t and others) become Omitted segments with their whole run
        // consumed, so FormatTime can remove them together with their separators.
        Field field = Field::Omitted;
        switch (c) {
        case 'h': field = hasMarker ? Field::Hour12 : Field::Hour24; break;
        case 'H': field = Field::Hour24; break;
        case 'm': field = Field::Minute; break;
        case 's': field = Field::Second; break;
        case 'a':
        case 'A':
            field = Field::Marker;
            // A marker consumes "ap" or "AP" (p in either case) as one field, else only the a or
            // A; further letters start new segments.
            run = pos + 1 < picture.size() && (picture[pos + 1] == 'p' || picture[pos + 1] == 'P') ? 2 : 1;
            break;
        default: break;
        }
        // Markers always get width 2, so the whole AM/PM text renders; other widths are capped at
        // 2, so "hhh" acts as "hh".
        segments.push_back({field, field == Field::Marker ? 2 : static_cast<int>(std::min<std::size_t>(run, 2)), {}});
        pos += run;
    }
    return segments;
}

// Separators are blanks, punctuation and direction marks; everything else is part of a word.
bool IsSeparator(char32_t c) {
    // Any ASCII character other than a digit or letter separates, control characters included;
    // beyond ASCII, spaces, punctuation and format characters such as direction marks separate.
    if (c < 0x80) return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    return QChar::isSpace(c) || QChar::isPunct(c) || QChar::category(c) == QChar::Other_Format;
}

// The byte length of the leading run of `text` whose code points pass (or fail) IsSeparator.
std::size_t LeadingRun(std::string_view text, bool separators) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // DecodeUtf8 advances next past one code point, so pos always lands on a code-point
        // boundary.
        if (IsSeparator(platform::DecodeUtf8(text, next)) != separators) break;
        pos = next;
    }
    return pos;
}

// The byte offset where the trailing run of separators of `text` begins.
std::size_t TrailingSeparators(std::string_view text) {
    std::size_t start = text.size();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // A word character resets start to the end, so start marks a run only if that run reaches
        // the end: "h, " gives 1, "ab" gives 2 (no trailing run), ", " gives 0.
        const bool separator = IsSeparator(platform::DecodeUtf8(text, next));
        if (!separator)
            start = text.size();
        else if (start == text.size())
            start = pos;
        pos = next;
    }
    return start;
}

// Drops empty literals and joins adjacent ones, which restores the one-literal-between-fields
// shape after a field is blanked.
void MergeLiterals(Segments& segments) {
    Segments merged;
    for (Segment& s : segments) {
        if (s.field == Field::Literal && s.text.empty()) continue;
        if (s.field == Field::Literal && !merged.empty() && merged.back().field == Field::Literal)
            merged.back().text += s.text;
        else
            merged.push_back(std::move(s));
    }
    segments = std::move(merged);
}

// Removes the fields `drop` selects. Each takes along the word characters directly after it (a
// unit such as the suffix of "s<seconds unit>") and the separator before it, or the separator
// after it when nothing precedes it. A bracket opened in the removed separator loses its
// closing partner too, so " (t)" disappears whole.
template <class Drop>
void RemoveFields(Segments& segments, Drop drop) {
    // Removes one field per pass and then rescans from the start, because MergeLiterals rebuilds
    // the vector and stales the indices.
    for (;;) {
        const auto found = std::find_if(segments.begin(), segments.end(),
                                        [&](const Segment& s) { return s.field != Field::Literal && drop(s); });
        if (found == segments.end()) return;
        const auto i = static_cast<std::size_t>(found - segments.begin());
        Segment* next = i + 1 < segments.size() && segments[i + 1].field == Field::Literal ? &segments[i + 1] : nullptr;
        Segment* previous = i > 0 && segments[i - 1].field == Field::Literal ? &segments[i - 1] : nullptr;
        // Word characters directly after the field go first, such as a unit suffix.
        if (next) next->text.erase(0, LeadingRun(next->text, false));
        if (previous) {
            // For "h:mm (t)" losing its marker, the previous literal " (" is cut whole; the next
            // literal ")" has no word characters, and because the cut text held '(' the ')' goes
            // too, leaving "h:mm".
            const std::size_t cut = TrailingSeparators(previous->text);
            const std::string removed = previous->text.substr(cut);
            previous->text.erase(cut);
            for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}})
                if (removed.find(open) != std::string::npos && next && !next->text.empty() && next->text.front() == close)
                    next->text.erase(0, 1);
        } else if (next) {
            // With no literal before it (the field starts the picture or follows another field),
            // the separators after it go instead: "tt h" losing its marker becomes "h".
            next->text.erase(0, LeadingRun(next->text, true));
        }
        // Blanked rather than erased, so that MergeLiterals can join the literals on both sides.
        segments[i] = Segment{Field::Literal, 0, {}};
        MergeLiterals(segments);
    }
}

// Zero-pads to width: Number(5, 2) is "05", and width 1 adds no padding.
std::string Number(int value, int width) { return platform::Format("%0*d", width, value); }

std::string RenderDate(const QLocale& locale, const Segments& segments, const SYSTEMTIME& date) {
    // Chooses the month name's form: with d or dd present the formatting form is used, else the
    // standalone form.
    const bool hasDayNumber = std::any_of(segments.begin(), segments.end(),
                                          [](const Segment& s) { return s.field == Field::Day && s.width <= 2; });
    const int qtDay = date.wDayOfWeek == 0 ? 7 : date.wDayOfWeek; // Qt counts Monday = 1 to Sunday = 7
    std::string out;
    for (const Segment& s : segments) {
        // Width 3 names (ddd, MMM) are abbreviated; width 4 and longer use full names.
        const auto format = s.width == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
        switch (s.field) {
        case Field::Literal: out += s.text; break;
        case Field::Day:
            out += s.width <= 2 ? Number(date.wDay, s.width) : ToUtf8(locale.dayName(qtDay, format));
            break;
        case Field::Month:
            if (s.width <= 2)
                out += Number(date.wMonth, s.width);
            else
                out += ToUtf8(hasDayNumber ? locale.monthName(date.wMonth, format)
                                           : locale.standaloneMonthName(date.wMonth, format));
            break;
        case Field::Year:
            // Short forms take the year modulo 100: 2024 gives "24" for both y and yy, and 2005
            // gives "5" for y. Three letters or more print four digits.
            out += s.width <= 2 ? Number(date.wYear % 100, s.width) : Number(date.wYear, 4);
            break;
        // Era and every other field kind render nothing.
        default: break;
        }
    }
    return out;
}

std::string RenderTime(const QLocale& locale, const Segments& segments, const SYSTEMTIME& time, bool force24) {
    // Chosen from the 24-hour value, so hours 0 to 11 take the AM text.
    const QString marker = time.wHour < 12 ? locale.amText() : locale.pmText();
    std::string out;
    for (const Segment& s : segments) {
        const int width = std::min(s.width, 2);
        switch (s.field) {
        case Field::Literal: out += s.text; break;
        case Field::Hour12:
            // On a 12-hour clock 0 and 12 both show as 12 and 13 as 1; TIME_FORCE24HOURFORMAT
            // prints the 24-hour value in the same width.
            out += force24 ? Number(time.wHour, width) : Number(time.wHour % 12 == 0 ? 12 : time.wHour % 12, width);
            break;
        case Field::Hour24: out += Number(time.wHour, width); break;
        case Field::Minute: out += Number(time.wMinute, width); break;
        case Field::Second: out += Number(time.wSecond, width); break;
        case Field::Marker: {
            const std::string text = ToUtf8(marker);
            // A single t keeps the marker's first code point, not its first byte, so multi-byte
            // markers stay valid UTF-8.
            if (s.width >= 2 || text.empty()) {
                out += text;
            } else {
                std::size_t end = 0;
                platform::DecodeUtf8(text, end);
                out += text.substr(0, end);
            }
            break;
        }
        default: break;
        }
    }
    return out;
}

Segments ShortDatePicture(const QLocale& locale) {
    Segments segments = ParseDatePicture(ToUtf8(locale.dateFormat(QLocale::ShortFormat)));
    // Widens yy to four digits; a single y is left as it is.
    for (Segment& s : segments)
        if (s.field == Field::Year && s.width == 2) s.width = 4;
    return segments;
}

Segments DatePictureForFlags(const QLocale& locale, std::uint32_t flags) {
    // At most one branch can apply, because FormatDate has already rejected more than one picture
    // flag.
    if (flags & DATE_LONGDATE) return ParseDatePicture(ToUtf8(locale.dateFormat(QLocale::LongFormat)));
    if (flags & DATE_YEARMONTH) return ParseDatePicture("MMMM yyyy");
    if (flags & DATE_MONTHDAY) {
        Segments segments = ParseDatePicture(ToUtf8(locale.dateFormat(QLocale::LongFormat)));
        // Keeps the day number and the month but drops day names (ddd and longer), year and era,
        // together with their separators.
        RemoveFields(segments, [](const Segment& s) {
            return (s.field == Field::Day && s.width > 2) || s.field == Field::Year || s.field == Field::Era;
        });
        return segments;
    }
    return ShortDatePicture(locale);
}

bool IsValidDate(const SYSTEMTIME& date) {
    // The time fields are zeroed, so only the date fields decide validity.
    SYSTEMTIME probe = date;
    probe.wHour = probe.wMinute = probe.wSecond = probe.wMilliseconds = 0;
    return IsValidSystemTime(probe);
}

bool IsValidTimeOfDay(const SYSTEMTIME& time) {
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// The date fields with the day of week recomputed, whatever the caller put there.
SYSTEMTIME WithDayOfWeek(const SYSTEMTIME& date) {
    // Only year, month and day are copied; the round trip through ticks fills in the day of week.
    // Callers validate first, because the conversions throw on invalid dates.
    SYSTEMTIME day{};
    day.wYear = date.wYear;
    day.wMonth = date.wMonth;
    day.wDay = date.wDay;
    return FileTimeToSystemTime(SystemTimeToFileTime(day));
}

} // namespace

std::string FormatNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A blank goes before each digit that has a multiple of three digits after it: "1234567"
        // gets blanks before the 2 and the 5, giving "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::string FormatByteSize(std::uint64_t value) {
    if (value < 1024) return platform::Format("%llu bytes", static_cast<unsigned long long>(value));
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    // 128 bits, because divisor * 1024 reaches 2^70 once divisor is 2^60 (EB), and value * 100 can
    // exceed 64 bits.
    unsigned __int128 divisor = 1024;
    // Picks the largest unit whose size the value reaches, capped at EB.
    while (unit < 5 && value >= divisor * 1024) {
        divisor *= 1024;
        ++unit;
    }
    // Hundredths of the unit, truncated; three significant digits are shown.
    const auto hundredths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(value) * 100 / divisor);
    const std::string decimalPoint = ToUtf8(QLocale().decimalPoint());
    std::string number;
    // 1340 bytes stays in KB with 134000 / 1024 = 130 hundredths, shown as "1.30 KB". 23450 bytes
    // gives 2290 hundredths and shows its tenths digit, "22.9 KB". From 10000 hundredths on, whole
    // units are shown.
    if (hundredths < 1000)
        number = platform::Format("%llu%s%02llu", static_cast<unsigned long long>(hundredths / 100), decimalPoint.c_str(),
                                  static_cast<unsigned long long>(hundredths % 100));
    else if (hundredths < 10000)
        number = platform::Format("%llu%s%llu", static_cast<unsigned long long>(hundredths / 100), decimalPoint.c_str(),
                                  static_cast<unsigned long long>(hundredths / 10 % 10));
    else
        number = platform::Format("%llu", static_cast<unsigned long long>(hundredths / 100));
    return number + " " + kUnits[unit];
}

std::string FormatSizeWithBytes(std::uint64_t value) {
    return platform::Format("%s (%s bytes)", FormatByteSize(value).c_str(), FormatNumber(value).c_str());
}

std::string FormatDate(const char* localeName, std::uint32_t flags, const SYSTEMTIME* date, const char* format) {
    const std::uint32_t pictureFlags = flags & kDatePictureFlags;
    // pictureFlags & (pictureFlags - 1) is nonzero when two or more bits are set: SHORTDATE |
    // LONGDATE is 3, and 3 & 2 is 2.
    if ((flags & ~kDateFlags) || (pictureFlags & (pictureFlags - 1)) || (format && pictureFlags))
        throw Win32Exception(kErrorInvalidFlags, "Cannot format date");
    const std::optional<QLocale> locale = ResolveLocale(localeName);
    // A null date means now; its time of day is ignored.
    const SYSTEMTIME value = date ? *date : CurrentLocalTime();
    if (!locale || !IsValidDate(value)) throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot format date");
    const Segments picture = format ? ParseDatePicture(format) : DatePictureForFlags(*locale, flags);
    // The day of week is recomputed, so the caller's wDayOfWeek never affects day names.
    return RenderDate(*locale, picture, WithDayOfWeek(value));
}

std::string FormatTime(const char* localeName, std::uint32_t flags, const SYSTEMTIME* time, const char* format) {
    if (flags & ~kTimeFlags) throw Win32Exception(kErrorInvalidFlags, "Cannot format time");
    const std::optional<QLocale> locale = ResolveLocale(localeName);
    const SYSTEMTIME value = time ? *time : CurrentLocalTime();
    if (!locale || !IsValidTimeOfDay(value)) throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot format time");
    // Explicit pictures never produce Omitted segments; locale formats can.
    Segments picture = format ? ParseTimePicture(format) : ParseQtTimeFormat(locale->timeFormat(QLocale::LongFormat));
    // TIME_NOMINUTESORSECONDS drops seconds as well as minutes.
    RemoveFields(picture, [flags](const Segment& s) {
        return s.field == Field::Omitted ||
               (s.field == Field::Second && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))) ||
               (s.field == Field::Minute && (flags & TIME_NOMINUTESORSECONDS)) ||
               (s.field == Field::Marker && (flags & TIME_NOTIMEMARKER));
    });
    return RenderTime(*locale, picture, value, flags & TIME_FORCE24HOURFORMAT);
}

std::string OleDateText(DATE date) {
    const std::optional<SYSTEMTIME> value = OleDateToSystemTime(date);
    if (!value) return "Invalid DateTime";
    const QLocale locale;
    // Only the date and the day of week that OleDateToSystemTime supplied are kept; no
    // recomputation is done here.
    SYSTEMTIME day{};
    day.wYear = value->wYear;
    day.wMonth = value->wMonth;
    day.wDay = value->wDay;
    day.wDayOfWeek = value->wDayOfWeek;
    return RenderDate(locale, ShortDatePicture(locale), day);
}

std::string TimePatternForLocale(const char* localeName) {
    const std::optional<QLocale> locale = ResolveLocale(localeName);
    if (!locale) throw Win32Exception(ERROR_INVALID_PARAMETER, "Cannot get system locale information");
    const Segments segments = ParseQtTimeFormat(locale->timeFormat(QLocale::ShortFormat));
    // isField builds a predicate that matches one field kind.
    const auto isField = [](Field field) { return [field](const Segment& s) { return s.field == field; }; };
    const auto marker = std::find_if(segments.begin(), segments.end(), isField(Field::Marker));
    if (marker == segments.end()) return "HH:mm";
    const auto hour = std::find_if(segments.begin(), segments.end(), isField(Field::Hour12));
    // Compares positions; when no 12-hour hour field exists, hour is the end iterator and the
    // marker counts as first.
    return marker < hour ? "tt hh:mm" : "hh:mm tt";
}

std::string DecimalText(std::uint32_t value) { return platform::Format("%u", value); }
std::string DecimalText(std::int32_t value) { return platform::Format("%d", value); }
std::string DecimalText(std::uint64_t value) {
    return platform::Format("%llu", static_cast<unsigned long long>(value));
}

std::string LoadText(std::uint32_t id) {
    // Registration runs before the lookup, on every call.
    manager_resources::EnsureStringsRegistered();
    return platform::LoadString(id);
}
