/*
 * Tests Sid text handling: ParseSid gives an empty optional for malformed text and ToString prints
 * the canonical form, including the S-1-22-1 user and S-1-22-2 group mapping of uids and gids.
 */
#include "platform/accounts/sid.h"

#include <gtest/gtest.h>

#include <string>

using platform::ParseSid;
using platform::Sid;

TEST(Sid, CanonicalTextsRoundTrip) {
    // Fifteen sub-authorities follow the authority here, the most accepted since the sixteen below
    // are refused; the last is 4294967295, the largest that fits in 32 bits.
    const std::string fifteen = "S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-4294967295";
    for (const std::string text : {"S-1-1-0", "S-1-5-18", "S-1-5-32-544", "S-1-22-1-0", "S-1-22-2-4294967295", "S-1-0",
                                   "S-1-4294967295", "S-1-0xFFFFFFFFFFFF", "S-1-0x123456789ABC-7", fifteen.c_str()}) {
        const auto sid = ParseSid(text);
        ASSERT_TRUE(sid) << text;
        EXPECT_EQ(sid->ToString(), text);
    }
}

TEST(Sid, ReadsLenientFormsIntoCanonicalText) {
    EXPECT_EQ(ParseSid("s-1-5-18")->ToString(), "S-1-5-18");
    EXPECT_EQ(ParseSid("S-1-0x5-18")->ToString(), "S-1-5-18");  // a small authority reads in decimal
    // Authorities above 4294967295 print as twelve hex digits: 4294967296 becomes 0x000100000000
    // and 281474976710655 becomes 0xFFFFFFFFFFFF.
    EXPECT_EQ(ParseSid("S-1-4294967296")->ToString(), "S-1-0x000100000000");
    EXPECT_EQ(ParseSid("S-1-281474976710655")->ToString(), "S-1-0xFFFFFFFFFFFF");
}

TEST(Sid, RefusesMalformedText) {
    const std::string sixteen = "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16";
    // Refused are leading zeros, signs, spaces, empty parts, a revision other than 1,
    // sub-authorities past 32 bits, authorities past 48 bits, a trailing NUL kept by the explicit
    // length and a sixteenth sub-authority.
    for (const std::string& text :
         {std::string(), std::string("S"), std::string("S-"), std::string("S-1"), std::string("S-2-5-18"),
          std::string("S-1-5-"), std::string("S-1--5"), std::string("S-1-5-x"), std::string("S-1-5-4294967296"),
          std::string("S-1-5-99999999999999999999"), std::string("S-1-281474976710656-1"), std::string("S-1-5-+1"),
          std::string("S-1-5- 1"), std::string(" S-1-5-18"), std::string("S-1-5-18 "), std::string("S-1-5-01"),
          std::string("S-01-5-18"), std::string("S-1-0x1234567890ABC-1"), std::string("S-1-0x-1"),
          std::string("X-1-5-18"), std::string("S-1-5-18\0", 9), std::string("S-1-5-18-"), sixteen}) {
        EXPECT_FALSE(ParseSid(text)) << text;
    }
}

TEST(Sid, MapsUnixUsersAndGroups) {
    EXPECT_EQ(platform::SidForUser(1000).ToString(), "S-1-22-1-1000");
    EXPECT_EQ(platform::SidForGroup(27).ToString(), "S-1-22-2-27");
    EXPECT_EQ(platform::UserIdFromSid(*ParseSid("S-1-22-1-1000")), 1000u);
    EXPECT_EQ(platform::GroupIdFromSid(*ParseSid("S-1-22-2-27")), 27u);
    // Each side refuses the other's and every other identifier.
    EXPECT_FALSE(platform::UserIdFromSid(*ParseSid("S-1-22-2-27")));
    EXPECT_FALSE(platform::GroupIdFromSid(*ParseSid("S-1-22-1-1000")));
    // A trailing extra sub-authority is refused too, so only the exact form with one value after
    // S-1-22-1 maps to a uid.
    EXPECT_FALSE(platform::UserIdFromSid(*ParseSid("S-1-22-1-1000-1")));
    EXPECT_FALSE(platform::UserIdFromSid(platform::kSidAdministrators));
}
