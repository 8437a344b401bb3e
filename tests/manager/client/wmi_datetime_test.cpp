/*
 * Checks the conversions between local OLE DATE values and CIM datetime text: SystemTimeToOleDate
 * and OleDateToSystemTime for calendar fields, LocalDateToCimDateTime for writing,
 * CimDateTimeToLocalDate for reading, and the WMIObject datetime accessors that use them. Tests
 * that depend on the local zone use the fixture, which sets TZ to a POSIX rule and puts the saved
 * value back afterwards. LocalDate builds expected values from fields, and Show turns a DATE back
 * into text, so results are compared as calendar fields rather than as doubles.
 */
#include "manager/client/wmi_datetime.h"

#include "manager/client/exception.h"
#include "manager/client/wmi_object.h"
#include "platform/base/text_format.h"
#include "wmi_fake_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

// Runs each test in a fixed zone given by rule, so no time zone database is needed.
class WMIDateTimeInZone : public ::testing::Test {
protected:
    // SetUp only records TZ, and UseZone sets the zone each test needs. The saved value lets
    // TearDown restore exactly what the process had, or remove TZ if it was unset.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
    }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* rule) {
        setenv("TZ", rule, 1);
        // tzset makes the C library reread TZ; without it, conversions could keep using the zone
        // from before the change.
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// US Eastern: UTC-5, and UTC-4 from the second Sunday of March to the first Sunday of November.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";

// Builds expected values through SystemTimeToOleDate, the same path as the code under test.
// value() throws on an impossible date, so the test fails instead of getting a bogus DATE.
DATE LocalDate(int year, int month, int day, int hour, int minute, int second = 0, int millisecond = 0) {
    SYSTEMTIME time;
    time.wYear = static_cast<std::uint16_t>(year);
    time.wMonth = static_cast<std::uint16_t>(month);
    time.wDay = static_cast<std::uint16_t>(day);
    time.wHour = static_cast<std::uint16_t>(hour);
    time.wMinute = static_cast<std::uint16_t>(minute);
    time.wSecond = static_cast<std::uint16_t>(second);
    time.wMilliseconds = static_cast<std::uint16_t>(millisecond);
    return SystemTimeToOleDate(time).value();
}

// Returns "not a date" when OleDateToSystemTime gives nothing, so a failed conversion shows up as
// a readable mismatch.
std::string Show(DATE date) {
    const auto time = OleDateToSystemTime(date);
    if (!time) return "not a date";
    return platform::Format("%04u-%02u-%02u %02u:%02u:%02u.%03u", time->wYear, time->wMonth, time->wDay, time->wHour,
                            time->wMinute, time->wSecond, time->wMilliseconds);
}

} // namespace

TEST(WMIDateTime, OleDateCountsDaysFromTheOleEpoch) {
    EXPECT_EQ(LocalDate(1899, 12, 30, 0, 0), 0.0);
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2, and 18:00 adds 0.75, giving 2.75.
    EXPECT_EQ(LocalDate(1900, 1, 1, 18, 0), 2.75);
    // 06:00 on the day before the epoch is day -1 plus 0.25 after midnight, which is stored as
    // -1.25 rather than -0.75.
    EXPECT_EQ(LocalDate(1899, 12, 29, 6, 0), -1.25) << "the fraction counts forward from midnight";
    EXPECT_EQ(Show(LocalDate(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59.999");
    SYSTEMTIME bad;
    bad.wYear = 2023;
    bad.wMonth = 2;
    bad.wDay = 29;
    // 2023 is not a leap year, so February 29 has no DATE.
    EXPECT_EQ(SystemTimeToOleDate(bad), std::nullopt);
}

TEST_F(WMIDateTimeInZone, WritesLocalTimeAsUtcWithOffsetZero) {
    UseZone(kEastern);
    // July is in daylight time, UTC-4: 12:00 local becomes 16:00 UTC, and 250 ms is written as
    // .250000.
    EXPECT_EQ(LocalDateToCimDateTime(LocalDate(2024, 7, 1, 12, 0, 0, 250)), "20240701160000.250000+000");
    EXPECT_EQ(LocalDateToCimDateTime(LocalDate(2024, 1, 15, 12, 0)), "20240115170000.000000+000")
        << "the offset of the date itself, not of today";
    // 22:30 EST plus five hours crosses both midnight and the year, giving 2025-01-01 03:30.
    EXPECT_EQ(LocalDateToCimDateTime(LocalDate(2024, 12, 31, 22, 30)), "20250101033000.000000+000");
}

TEST_F(WMIDateTimeInZone, ReadsAnyOffsetAsTheInstantThenShowsItLocally) {
    UseZone(kEastern);
    // +060: the written time is one hour ahead of UTC, so 12:00 is 11:00 UTC, 07:00 in summer.
    EXPECT_EQ(Show(CimDateTimeToLocalDate("20240701120000.000000+060")), "2024-07-01 07:00:00.000");
    EXPECT_EQ(Show(CimDateTimeToLocalDate("20240115170000.000000+000")), "2024-01-15 12:00:00.000");
    EXPECT_EQ(Show(CimDateTimeToLocalDate("20240115120000.000000-300")), "2024-01-15 12:00:00.000");
    // 12:00 UTC is 08:00 in EDT; .123999 keeps .123 instead of rounding to .124.
    EXPECT_EQ(Show(CimDateTimeToLocalDate("20240701120000.123999+000")), "2024-07-01 08:00:00.123")
        << "microseconds are cut to milliseconds";

    UseZone("UTC0");
    // The same text under UTC0 gives 11:00, because the offset in the string fixes the instant and
    // the zone only changes how it is shown.
    EXPECT_EQ(Show(CimDateTimeToLocalDate("20240701120000.000000+060")), "2024-07-01 11:00:00.000");
}

TEST_F(WMIDateTimeInZone, PropertiesRoundTripThroughTheProvidersForm) {
    UseZone(kEastern);
    WMIObject certificate(wmi_fake::MakeInstance("Tessaro_CertificateInformation"));
    // March 9, 2031 is the second Sunday of March, so 01:30 comes before the switch and is still
    // UTC-5. It is written as 06:30:15 UTC.
    const DATE local = LocalDate(2031, 3, 9, 1, 30, 15, 500);
    certificate.SetDateTime("ValidTo", local);
    EXPECT_EQ(certificate.GetCimObject()->Get("ValidTo").GetString(), "20310309063015.500000+000");
    EXPECT_EQ(Show(certificate.GetDateTime("ValidTo")), Show(local));
}

TEST_F(WMIDateTimeInZone, ConversionFailuresUseTheirTexts) {
    UseZone(kEastern);
    const auto message = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const Exception& error) {
            return error.GetMessage();
        }
        return "no exception";
    };
    // NaN fails with the bare text, while range failures use a prefix followed by detail, so the
    // later cases check only that the message starts with the prefix.
    EXPECT_EQ(message([] { LocalDateToCimDateTime(std::numeric_limits<double>::quiet_NaN()); }),
              "Cannot convert datetime.");
    // 23:00 EST on the last day of 9999 is 04:00 UTC in year 10000.
    EXPECT_EQ(message([] { LocalDateToCimDateTime(LocalDate(9999, 12, 31, 23, 0)); }).rfind("Cannot convert datetime: ", 0),
              0u)
        << "a UTC year past 9999";
    EXPECT_EQ(message([] { LocalDateToCimDateTime(LocalDate(1500, 1, 1, 0, 0)); }).rfind("Cannot convert datetime: ", 0), 0u);
    EXPECT_EQ(message([] { CimDateTimeToLocalDate("16010101000000.000000+060"); }).rfind("Cannot convert datetime: ", 0), 0u)
        << "before the first representable instant";

    // POSIX rules invert the sign, so XST-14 is UTC+14: 20:00 UTC on the last day of 9999 becomes
    // 10:00 local in year 10000, which fails with the bare text.
    UseZone("XST-14");
    EXPECT_EQ(message([] { CimDateTimeToLocalDate("99991231200000.000000+000"); }), "Cannot convert datetime.")
        << "a local year past 9999";

    // Text that is not in the CIM form fails as a ComException with WBEM_E_INVALID_SYNTAX and an
    // empty context, not with the datetime message.
    try {
        CimDateTimeToLocalDate("2024-07-01T12:00:00Z");
        FAIL() << "no exception";
    } catch (const ComException& error) {
        EXPECT_EQ(error.GetHResult(), WBEM_E_INVALID_SYNTAX);
        EXPECT_EQ(error.GetContext(), "");
    }
}
