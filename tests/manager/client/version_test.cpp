/*
 * Tests ParseVersion, which reads up to four dot-separated numeric groups into a Version, and
 * checks that Version values order part by part.
 */
#include "manager/client/exception.h"
#include "manager/client/version.h"

#include <gtest/gtest.h>

TEST(ParseVersion, ReadsUpToFourGroups) {
    // Empty pieces are skipped, and only a piece's leading digits count. A non-empty piece without
    // leading digits, such as x or -3, reads as 0 but still takes a slot, and an oversized number
    // saturates at the 32-bit signed maximum.
    const struct {
        const char* text;
        Version expected;
    } cases[] = {
        {"3.9.1", {3, 9, 1, 0}},
        {"3..9", {3, 9, 0, 0}},
        {"3.x", {3, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"...", {0, 0, 0, 0}},
        {"4.2.17.9", {4, 2, 17, 9}},
        {"5.1rc2.7-beta", {5, 1, 7, 0}},
        {"-3.+4", {0, 0, 0, 0}},
        {"99999999999.2", {2147483647, 2, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
}

TEST(ParseVersion, RefusesAFifthGroup) {
    // Each text has five non-empty pieces; in the third, the skipped empty pieces do not hide the
    // fifth group.
    for (const std::string text : {"3.6.1.2.5", "1.2.3.4.x", "1..2..3..4..5"}) {
        try {
            ParseVersion(text);
            ADD_FAILURE() << text;
        } catch (const SimpleException& e) {
            EXPECT_EQ(e.GetMessage(), "Cannot parse version string '" + text + "'. Number of groups exceeds 4.");
        }
    }
    EXPECT_EQ(ParseVersion("1.2.3.4."), (Version{1, 2, 3, 4})); // a trailing empty piece is skipped
}

TEST(Version, OrdersPartByPart) {
    EXPECT_LT((Version{3, 9, 0, 0}), (Version{3, 10, 0, 0}));
    EXPECT_LT((Version{3, 9, 9, 9}), (Version{4, 0, 0, 0}));
    EXPECT_LT((Version{4, 0, 0, 1}), (Version{4, 0, 1, 0}));
    EXPECT_EQ(ParseVersion("4.0"), (Version{4, 0, 0, 0}));
}
