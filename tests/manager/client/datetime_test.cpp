/*
 * Checks the conversions between FILETIME tick counts, broken-down SYSTEMTIME fields, the
 * process's local time and OLE automation dates. Fixtures are built with At. TimeZone scopes a
 * POSIX TZ setting to one test. ExpectConversionFailure requires that a bad input throws
 * Win32Exception with the "Cannot convert datetime" context.
 */
#include "manager/client/datetime.h"
#include "manager/client/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Every field defaults to zero. Converted results carry a computed wDayOfWeek, so each expected
// value must pass the right dow explicitly.
SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0, int dow = 0) {
    SYSTEMTIME t;
    t.wYear = static_cast<std::uint16_t>(year);
    t.wMonth = static_cast<std::uint16_t>(month);
    t.wDay = static_cast<std::uint16_t>(day);
    t.wHour = static_cast<std::uint16_t>(hour);
    t.wMinute = static_cast<std::uint16_t>(minute);
    t.wSecond = static_cast<std::uint16_t>(second);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    t.wDayOfWeek = static_cast<std::uint16_t>(dow);
    return t;
}

// Sets TZ for the test's lifetime.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The comma operator both saves the previous value and records that one existed. saved_ is
        // only read when hadZone_ is set.
        if (const char* old = std::getenv("TZ")) saved_ = old, hadZone_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (hadZone_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

// Only a Win32Exception counts as a pass. A normal return is reported as a failure, and any other
// exception type escapes and fails the test.
template <class Call>
void ExpectConversionFailure(Call call) {
    try {
        call();
        ADD_FAILURE() << "converted";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.GetContext(), "Cannot convert datetime");
    }
}

} // namespace

TEST(FileTime, ConvertsBothWays) {
    const struct {
        std::uint64_t ticks;
        SYSTEMTIME fields;
    } cases[] = {
        {0, At(1601, 1, 1, 0, 0, 0, 0, 1)},
        {116444736000000000ull, At(1970, 1, 1, 0, 0, 0, 0, 4)},
        {133541212091230000ull, At(2024, 3, 5, 14, 6, 49, 123, 2)},
        {126227807999990000ull, At(2000, 12, 31, 23, 59, 59, 999, 0)},
        {0x7FFFFFFFFFFFFFFFull, At(30828, 9, 14, 2, 48, 5, 477, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTimeToSystemTime(FILETIME{c.ticks}), c.fields) << c.ticks;
        // Year 30828 cannot be converted back, so only the other rows round-trip. SYSTEMTIME keeps
        // whole milliseconds, so ticks come back truncated to a multiple of 10000.
        if (c.fields.wYear <= 30827) {
            EXPECT_EQ(SystemTimeToFileTime(c.fields).ticks, c.ticks - c.ticks % 10000);
        }
    }
    // A count with the top bit set is out of range. The next two rows are 29 February in the
    // non-leap year 2023 and a date before 1601.
    ExpectConversionFailure([] { FileTimeToSystemTime(FILETIME{0x8000000000000000ull}); });
    ExpectConversionFailure([] { SystemTimeToFileTime(At(2023, 2, 29)); });
    ExpectConversionFailure([] { SystemTimeToFileTime(At(1600, 12, 31)); });
}

TEST(FileTime, LocalTimeFollowsTheProcessTimeZone) {
    // The POSIX rule used here is UTC+1 in winter and UTC+2 from the last Sunday of March until
    // 03:00 on the last Sunday of October. Because of the offset, 23:30 UTC on 15 January becomes
    // 00:30 on Tuesday the 16th, and noon on 1 July becomes 14:00.
    const TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(SystemTimeToTzSpecificLocalTime(At(2024, 1, 15, 23, 30, 0, 250)), At(2024, 1, 16, 0, 30, 0, 250, 2));
    EXPECT_EQ(SystemTimeToTzSpecificLocalTime(At(2024, 7, 1, 12)), At(2024, 7, 1, 14, 0, 0, 0, 1));
    ExpectConversionFailure([] { SystemTimeToTzSpecificLocalTime(At(2024, 13, 1)); });
    ExpectConversionFailure([] { SystemTimeToTzSpecificLocalTime(At(2024, 1, 1, 24)); });
    // Adding the one-hour offset to 23:30 on the last day of 30827 would move the date into 30828.
    ExpectConversionFailure([] { SystemTimeToTzSpecificLocalTime(At(30827, 12, 31, 23, 30)); }); // past the last year
}

TEST(OleDate, CountsDaysFrom1899WithForwardFractions) {
    const struct {
        double date;
        SYSTEMTIME fields;
    } cases[] = {
        {0.0, At(1899, 12, 30, 0, 0, 0, 0, 6)},
        {-1.25, At(1899, 12, 29, 6, 0, 0, 0, 5)},
        {45356.5, At(2024, 3, 5, 12, 0, 0, 0, 2)},
        {1.9999999999, At(1900, 1, 1, 0, 0, 0, 0, 1)}, // rounds into the next day
        {-657434.0, At(100, 1, 1, 0, 0, 0, 0, 5)},
        {2958465.0, At(9999, 12, 31, 0, 0, 0, 0, 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(OleDateToSystemTime(c.date), c.fields) << c.date;
    // The rejected values are just below the earliest accepted date, one day past 9999-12-31, huge
    // values, infinity and NaN. For each the result tests false instead of throwing.
    for (double invalid : {-657434.5, 2958466.0, 1e300, -1.0 / 0.0, 0.0 / 0.0}) EXPECT_FALSE(OleDateToSystemTime(invalid));
}
