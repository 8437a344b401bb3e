/*
 * Tests the text list helpers: joining items in natural language or with a separator, splitting on
 * any of several separators without keeping empty pieces, and joining two path parts with exactly
 * one separator between them.
 */
#include "manager/client/text_lists.h"

#include <gtest/gtest.h>

using Items = std::vector<std::string>;

TEST(JoinNatural, SeparatesTheLastTwoWithAnd) {
    EXPECT_EQ(JoinNatural({}), "");
    EXPECT_EQ(JoinNatural({"a"}), "a");
    EXPECT_EQ(JoinNatural({"a", "b"}), "a and b");
    EXPECT_EQ(JoinNatural({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(JoinNatural({"a", "b", "c", "d"}), "a, b, c and d");
}

TEST(JoinWith, PutsTheSeparatorBetweenNeighboursOnly) {
    EXPECT_EQ(JoinWith({}, "; "), "");
    EXPECT_EQ(JoinWith({"x"}, "; "), "x");
    EXPECT_EQ(JoinWith({"x", "", "z"}, "; "), "x; ; z");
}

TEST(Split, DropsEmptyPiecesBetweenAnySeparator) {
    EXPECT_EQ(Split("", ","), Items{});
    EXPECT_EQ(Split(",,", ","), Items{});
    // The second argument is a set of separators, so ',' and ';' both split, and neither the run
    // ";;" nor the trailing ',' leaves an empty piece.
    EXPECT_EQ(Split("a,b;;c,", ",;"), (Items{"a", "b", "c"}));
    EXPECT_EQ(Split(" one  two ", " "), (Items{"one", "two"}));
    EXPECT_EQ(Split("x·y·", "·"), (Items{"x", "y"})); // a multi-byte separator
    EXPECT_EQ(Split("añb", "n"), (Items{"añb"}));     // no split inside a multi-byte character
}

TEST(JoinPath, LeavesExactlyOneSeparator) {
    const struct {
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"", "b", "b"},
        {"a", "", "a"},
        {"", "", ""},
        {"a\\\\", "\\b", "a\\b"},
        {"a", "b", "a\\b"},
        {"C:\\", "x", "C:\\x"},
        {"\\", "\\x", "\\x"},
        {"a\\", "\\\\", "a\\"},
        {"a/", "b", "a/\\b"}, // only the given separator counts
    };
    // Runs of the separator where the two parts meet collapse to one, so "a\\\\" + "\\b" gives
    // "a\\b". An empty part returns the other part unchanged, and "a\\" + "\\\\" gives "a\\" with
    // nothing added after it.
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.first, c.second, '\\'), c.expected) << c.first << " + " << c.second;
    EXPECT_EQ(JoinPath("a//", "/b", '/'), "a/b");
}
