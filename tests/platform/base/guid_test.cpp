/*
 * Tests the GUID text helpers: MakeGuid builds a GUID at compile time, GuidToString prints the
 * braced upper-case form, and ParseGuid also takes it unbraced and in lower case.
 */
#include "platform/base/guid.h"

#include <gtest/gtest.h>

TEST(Guid, RegistryFormRoundTrips) {
    constexpr GUID known = platform::MakeGuid("{06622D85-6856-4460-8DE1-A81921B41C4B}");
    EXPECT_EQ(platform::GuidToString(known), "{06622D85-6856-4460-8DE1-A81921B41C4B}");
    EXPECT_EQ(known.Data1, 0x06622D85u);
    EXPECT_EQ(known.Data4[7], 0x4B);
    EXPECT_EQ(platform::ParseGuid("06622d85-6856-4460-8de1-a81921b41c4b"), known);

    const GUID fresh = platform::CreateGuid();
    EXPECT_NE(fresh, platform::CreateGuid());
    EXPECT_EQ(platform::ParseGuid(platform::GuidToString(fresh)), fresh);
    // A random GUID carries version 4 in the top four bits of Data3.
    EXPECT_EQ(fresh.Data3 >> 12, 4) << "version 4";
}

TEST(Guid, MalformedTextIsRefused) {
    // Refused: empty or brace-only text, unbalanced or wrong brackets, one digit too few or too
    // many, a non-hex digit and a wrong separator.
    for (const char* text : {"", "{}", "{06622D85-6856-4460-8DE1-A81921B41C4B", "06622D85-6856-4460-8DE1-A81921B41C4",
                             "{06622D85-6856-4460-8DE1-A81921B41C4G}", "06622D85+6856-4460-8DE1-A81921B41C4B",
                             "(06622D85-6856-4460-8DE1-A81921B41C4B)", "06622D85-6856-4460-8DE1-A81921B41C4B0"})
        EXPECT_FALSE(platform::ParseGuid(text)) << text;
}
