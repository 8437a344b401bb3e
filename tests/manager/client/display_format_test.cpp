/*
 * Checks the display formatting helpers: grouped numbers, byte sizes, locale-driven date and time
 * pictures, OLE date text, per-locale time patterns, decimal text and string-table lookups.
 * DefaultLocale swaps the Qt default locale for one scope, which lets the tests show which helpers
 * follow the user locale and which ignore it. Failure captures the Win32Exception a call throws so
 * that its context and HRESULT can be checked.
 */
#include "manager/client/display_format.h"
#include "manager/client/exception.h"

#include "platform/base/win32_error.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Makes `name` the user's default locale for the test's lifetime.
class DefaultLocale {
public:
    // saved_ is a member, so it is initialised before the constructor body runs. It therefore
    // captures the default locale in force before setDefault replaces it.
    explicit DefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromUtf8(name))); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale is the current default locale, which the destructor restores.
    QLocale saved_;
};

SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SYSTEMTIME t;
    t.wYear = static_cast<std::uint16_t>(year);
    t.wMonth = static_cast<std::uint16_t>(month);
    t.wDay = static_cast<std::uint16_t>(day);
    t.wHour = static_cast<std::uint16_t>(hour);
    t.wMinute = static_cast<std::uint16_t>(minute);
    t.wSecond = static_cast<std::uint16_t>(second);
    return t;
}

// When nothing is thrown, the failure is recorded and an exception built from 0 is returned. That
// gives the caller a value whose checks then also fail.
template <class Call>
Win32Exception Failure(Call call) {
    try {
        call();
    } catch (const Win32Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no Win32Exception";
    // Only a Win32Exception is caught. Any other exception escapes the helper and fails the test.
    return Win32Exception(0);
}

} // namespace

TEST(FormatNumber, GroupsByBlanksWhateverTheLocale) {
    // German normally groups digits with a period. Getting blanks here shows FormatNumber ignores
    // the locale.
    const DefaultLocale german("de_DE");
    EXPECT_EQ(FormatNumber(0), "0");
    EXPECT_EQ(FormatNumber(999), "999");
    EXPECT_EQ(FormatNumber(1000), "1 000");
    EXPECT_EQ(FormatNumber(1234567), "1 234 567");
    // The largest 64-bit value is included, so grouping covers the full unsigned range.
    EXPECT_EQ(FormatNumber(18446744073709551615ull), "18 446 744 073 709 551 615");
}

TEST(FormatByteSize, ThreeTruncatedDigitsInTheLocalesDecimalSeparator) {
    const struct {
        std::uint64_t value;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "0 bytes", "0 bytes"},
        {1023, "1023 bytes", "1023 bytes"},
        {1024, "1.00 KB", "1,00 KB"},
        {1340, "1.30 KB", "1,30 KB"},
        {23506, "22.9 KB", "22,9 KB"},
        {1048575, "1023 KB", "1023 KB"},
        {2400016, "2.28 MB", "2,28 MB"},
        {2400000000ull, "2.23 GB", "2,23 GB"},
        {18446744073709551615ull, "15.9 EB", "15,9 EB"},
    };
    for (const auto& c : cases) {
        {
            const DefaultLocale english("en_US");
            EXPECT_EQ(FormatByteSize(c.value), c.english) << c.value;
        }
        const DefaultLocale german("de_DE");
        EXPECT_EQ(FormatByteSize(c.value), c.german) << c.value;
    }
    const DefaultLocale english("en_US");
    // The size in parentheses uses the same locale-independent blank grouping as FormatNumber.
    EXPECT_EQ(FormatSizeWithBytes(1340), "1.30 KB (1 340 bytes)");
}

TEST(FormatDate, PicturesAndFlagsInTheGivenLocale) {
    const SYSTEMTIME date = At(2024, 3, 5, 23, 59, 59); // a Tuesday
    const struct {
        const char* locale;
        std::uint32_t flags;
        const char* picture;
        const char* expected;
    } cases[] = {
        {"en-US", 0, nullptr, "3/5/2024"},
        {"en-US", DATE_SHORTDATE, nullptr, "3/5/2024"},
        {"en-US", DATE_LONGDATE, nullptr, "Tuesday, March 5, 2024"},
        {"de-DE", DATE_SHORTDATE, nullptr, "05.03.2024"},
        {"de-DE", DATE_LONGDATE | LOCALE_NOUSEROVERRIDE, nullptr, "Dienstag, 5. März 2024"},
        {"de-DE", DATE_MONTHDAY, nullptr, "5. März"},
        {"en-US", DATE_YEARMONTH, nullptr, "March 2024"},
        {"en-US", 0, "ddd, d MMM yy", "Tue, 5 Mar 24"},
        {"en-US", 0, "dd/MM/y 'on' dddd '''quoted'''", "05/03/24 on Tuesday 'quoted'"},
        {"ru-RU", 0, "d MMMM", "5 марта"},
        {"ru-RU", 0, "MMMM yyyy", "март 2024"},
        {"", 0, "dddd MMMM gg", "Tuesday March "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDate(c.locale, c.flags, &date, c.picture), c.expected) << c.locale << " " << c.flags;

    const DefaultLocale german("de_DE");
    EXPECT_EQ(FormatDate(LOCALE_NAME_USER_DEFAULT, DATE_LONGDATE, &date, nullptr), "Dienstag, 5. März 2024");
    // A null date still gives text, unlike the null-date rows expected to fail below.
    EXPECT_FALSE(FormatDate(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr).empty());
}

TEST(FormatDate, RefusesBadFlagsLocalesAndDates) {
    const SYSTEMTIME date = At(2024, 3, 5);
    const SYSTEMTIME february30 = At(2024, 2, 30);
    const struct {
        const char* locale;
        std::uint32_t flags;
        const SYSTEMTIME* date;
        const char* picture;
        std::uint32_t error;
    } cases[] = {
        {"en-US", DATE_SHORTDATE | DATE_LONGDATE, &date, nullptr, 1004},
        {"en-US", DATE_SHORTDATE, &date, "d", 1004},
        {"en-US", 0x100, &date, nullptr, 1004},
        {"xx-YY", 0, &date, nullptr, ERROR_INVALID_PARAMETER},
        {"en-US", 0, &february30, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        const Win32Exception e = Failure([&] { FormatDate(c.locale, c.flags, c.date, c.picture); });
        EXPECT_EQ(e.GetContext(), "Cannot format date");
        EXPECT_EQ(e.GetHResult(), HResultFromWin32(c.error)) << c.flags;
    }
}

TEST(FormatTime, PicturesFlagsAndLocaleDefaults) {
    const SYSTEMTIME afternoon = At(2024, 3, 5, 14, 7, 9);
    const SYSTEMTIME midnight = At(2024, 3, 5, 0, 30, 0);
    const struct {
        const char* locale;
        std::uint32_t flags;
        const SYSTEMTIME* time;
        const char* picture;
        const char* expected;
    } cases[] = {
        {"en-US", 0, &afternoon, nullptr, "2:07:09 PM"},
        {"en-US", TIME_NOSECONDS, &afternoon, nullptr, "2:07 PM"},
        {"en-US", TIME_NOMINUTESORSECONDS, &afternoon, nullptr, "2 PM"},
        {"en-US", TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT, &afternoon, nullptr, "14:07:09"},
        {"en-US", 0, &midnight, "hh:mm tt", "12:30 AM"},
        {"en-US", 0, &midnight, "H'h'mm t", "0h30 A"},
        {"de-DE", 0, &afternoon, nullptr, "14:07:09"},
        {"es-ES", 0, &afternoon, nullptr, "14:07:09"},
        {"ko-KR", 0, &afternoon, nullptr, "오후 2시 7분 9초"},
        {"ko-KR", TIME_NOTIMEMARKER, &afternoon, "tt h:mm", "2:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTime(c.locale, c.flags, c.time, c.picture), c.expected) << c.locale << " " << c.flags;

    const SYSTEMTIME badHour = At(2024, 3, 5, 24);
    Win32Exception e = Failure([&] { FormatTime("en-US", 0, &badHour, nullptr); });
    EXPECT_EQ(e.GetContext(), "Cannot format time");
    EXPECT_EQ(e.GetHResult(), HResultFromWin32(ERROR_INVALID_PARAMETER));
    // 0x10 is a bit these tests treat as invalid for FormatTime, and it fails with the same code
    // as the bad date flags.
    e = Failure([&] { FormatTime("en-US", 0x10, &afternoon, nullptr); });
    EXPECT_EQ(e.GetHResult(), HResultFromWin32(1004));
}

TEST(OleDateText, ShortDateOfTheUserLocaleOrInvalid) {
    const DefaultLocale english("en_US");
    EXPECT_EQ(OleDateText(0.0), "12/30/1899");
    // The fraction .75 is only a time of day, and the short date drops it.
    EXPECT_EQ(OleDateText(45356.75), "3/5/2024");
    EXPECT_EQ(OleDateText(-1.25), "12/29/1899");
    EXPECT_EQ(OleDateText(2958465.5), "12/31/9999");
    EXPECT_EQ(OleDateText(2958466.0), "Invalid DateTime");
    EXPECT_EQ(OleDateText(-657435.0), "Invalid DateTime");
    EXPECT_EQ(OleDateText(std::numeric_limits<double>::quiet_NaN()), "Invalid DateTime");
    // A second DefaultLocale inside the same scope stacks on the English one. It is destroyed
    // first and restores English, then English restores the original locale.
    const DefaultLocale german("de_DE");
    EXPECT_EQ(OleDateText(45356.75), "05.03.2024");
}

TEST(TimePatternForLocale, FollowsTheLocalesClock) {
    EXPECT_EQ(TimePatternForLocale("en-US"), "hh:mm tt");
    EXPECT_EQ(TimePatternForLocale("de-DE"), "HH:mm");
    EXPECT_EQ(TimePatternForLocale("ko-KR"), "tt hh:mm");
    const Win32Exception e = Failure([] { TimePatternForLocale("xx-YY"); });
    EXPECT_EQ(e.GetContext(), "Cannot get system locale information");
}

TEST(DecimalText, UsesThePrintfConversions) {
    EXPECT_EQ(DecimalText(std::uint32_t{4294967295u}), "4294967295");
    // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int, so
    // negating that literal would not produce an int32_t.
    EXPECT_EQ(DecimalText(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(DecimalText(std::uint64_t{18446744073709551615ull}), "18446744073709551615");
}

TEST(LoadText, ReadsTheConsoleStringTable) {
    EXPECT_EQ(LoadText(119), "Tessaro Server");
    // An id with no string-table entry gives an empty string, not an exception.
    EXPECT_EQ(LoadText(4000000000u), "");
}
