/*
 * Exercises the DMTF date-time text form used by the WMI layer in three ways: parsing text into
 * fields, formatting fields back to text, and converting between those fields and a UTC TimePoint
 * written at a chosen offset. Valid texts must round-trip byte for byte. Malformed texts must be
 * refused by the optional-returning parser, the throwing parser and the Value factory alike.
 * Instants whose year cannot be written must be refused when they are converted.
 */
#include "platform/wmi/datetime.h"
#include "platform/wmi/error.h"
#include "platform/wmi/value.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::wmi;
using namespace std::chrono;

TEST(DmtfDateTime, ValidTextsParseToTheirFieldsAndFormatBackIdentically) {
    // The cases sit at the edges: a leap day in 2024, the lowest and highest years tested, the
    // most negative offset, and 2000, which is a leap year because it divides by 400.
    const struct {
        const char* text;
        DmtfDateTime fields;
    } cases[] = {
        {"20240229235959.123456+060", {2024, 2, 29, 23, 59, 59, 123456, 60}},
        {"16010101000000.000000+000", {1601, 1, 1, 0, 0, 0, 0, 0}},
        {"99991231235959.999999-999", {9999, 12, 31, 23, 59, 59, 999999, -999}},
        {"20000229120000.000001-300", {2000, 2, 29, 12, 0, 0, 1, -300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = TryParseDmtfDateTime(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.fields);
        // Formatting must reproduce the exact text, so these cases fix the zero padding of every
        // field and the plus sign on a zero offset.
        EXPECT_EQ(FormatDmtfDateTime(c.fields), c.text);
    }
}

TEST(DmtfDateTime, MalformedTextsAreRejected) {
    const char* cases[] = {
        "",
        "20240101120000.000000+00",      // short
        "20240101120000.000000+0000",    // long
        "20230229120000.000000+000",     // 29 February of a common year
        "19000229120000.000000+000",     // 1900 is not a leap year
        "20241301120000.000000+000",     // month 13
        "20240100120000.000000+000",     // day 0
        "20240431120000.000000+000",     // 31 April
        "20240101240000.000000+000",     // hour 24
        "20240101126000.000000+000",     // minute 60
        "20240101120060.000000+000",     // second 60
        "00000101120000.000000+000",     // year 0
        "20240101120000,000000+000",     // wrong separator
        "20240101120000.000000x000",     // wrong sign
        "00000001000000.000000:000",     // interval
        "2024****120000.000000+000",     // wildcards
        "2024010112000 .000000+000",     // space
        "20240101120000.00000a+000",     // letter
        "-2024010112000.000000+000",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryParseDmtfDateTime(text).has_value());
        // EXPECT_THROW would only check the exception type, so the catch inspects the code as
        // well; reaching ADD_FAILURE means the text was accepted.
        try {
            ParseDmtfDateTime(text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.Code(), WBEM_E_INVALID_SYNTAX);
        }
        EXPECT_THROW(Value::DateTime(text), Error);
    }
}

TEST(DmtfDateTime, OffsetIsSubtractedToReachTheUtcInstant) {
    // +060 is one hour east of UTC: noon there is 11:00 UTC.
    const TimePoint instant = ToTimePoint(ParseDmtfDateTime("20240101120000.250000+060"));
    EXPECT_EQ(instant, TimePoint{sys_days{2024y / January / 1}} + 11h + 250ms);
    EXPECT_EQ(FormatDmtfDateTime(FromTimePoint(instant)), "20240101110000.250000+000");
    // Written five hours west of UTC, across midnight.
    EXPECT_EQ(FormatDmtfDateTime(FromTimePoint(instant, -300)), "20240101060000.250000-300");
    EXPECT_EQ(ToTimePoint(FromTimePoint(instant, -300)), instant);
    // 01:00 UTC on 1 January written at -120 is two hours earlier, 23:00 on 31 December, so the
    // day, month and year all roll back.
    EXPECT_EQ(FormatDmtfDateTime(FromTimePoint(TimePoint{sys_days{2024y / January / 1}} + 1h, -120)),
              "20231231230000.000000-120");
}

// Year 10000 needs five digits, and year 0 is refused by the parser as well; the TimePoint
// extremes check that conversion refuses them rather than overflowing.
TEST(DmtfDateTime, InstantsOutsideTheWritableYearsAreRefused) {
    const TimePoint cases[] = {
        TimePoint{sys_days{year{10000} / January / 1}},
        TimePoint{sys_days{year{0} / December / 31}},
        TimePoint::max(),
        TimePoint::min(),
    };
    for (const TimePoint instant : cases) {
        try {
            FromTimePoint(instant);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error.Code(), WBEM_E_INVALID_PARAMETER);
        }
    }
    // An offset of 1000 does not fit the three digits after the sign, so even a default TimePoint
    // is refused with it.
    EXPECT_THROW(FromTimePoint(TimePoint{}, 1000), Error);
}

} // namespace
