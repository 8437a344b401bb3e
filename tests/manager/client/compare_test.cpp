/*
 * Checks the two string comparisons: CompareLogical, a natural order that compares runs of digits
 * by numeric value, and CompareText, a collation with optional case folding. The first two tests
 * rely on CompareLogical returning exactly -1, 0 or 1 and on LogicalLess sorting in that same
 * order. The last test contrasts CompareText with it, because CompareText orders digits as plain
 * text.
 */
#include "manager/client/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(CompareLogical, SortsNamesNaturally) {
    // Each name sorts strictly before the next.
    const std::vector<std::string> sorted = {
        "",        "-x",     "_x",       "0",      "7",        "007",   "8",      "10",    "18446744073709551616",
        "99999999999999999999999",   "a",       "A1",    "a2",     "a10",   "a10b",  "a10c",   "ab",      "Repo",
        "repo",    "Repo1",  "repo2",    "repo10", "Repo10a",  "x-1",   "x1",     "zeta",  "Äpfel",  "ÄPFEL2",
        "Ωmega",
    };
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(CompareLogical(sorted[i], sorted[i]), 0) << sorted[i];
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            // Both directions are checked with exact values, so a comparison that returned other
            // negative or positive numbers would fail here.
            EXPECT_EQ(CompareLogical(sorted[i], sorted[j]), -1) << sorted[i] << " < " << sorted[j];
            EXPECT_EQ(CompareLogical(sorted[j], sorted[i]), 1) << sorted[j] << " > " << sorted[i];
        }
    }
    std::vector<std::string> shuffled = sorted;
    // A fixed seed makes the shuffle, and therefore any failure, reproducible.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
    std::sort(shuffled.begin(), shuffled.end(), LogicalLess{});
    EXPECT_EQ(shuffled, sorted);
}

TEST(CompareLogical, IsTransitiveOverMixedNames) {
    // The literal "\xFF" "1" is split in two so that the 1 is not read as part of the hex escape.
    // Together with "\xFF" and "é" it gives the comparison a byte that is not valid UTF-8.
    const std::vector<std::string> names = {"r1", "R01", "r001", "r1a", "R1A", "r1_", "r_1", "r 1", "r", "R", "1r",
                                            "01r", "é", "E", "e1", "\xFF", "\xFF" "1", "é1", "e01", "ß", "SS", "ss"};
    // Every ordered triple is tried, 23³ = 12167 in all, so the test catches any cycle among case,
    // accent, leading-zero and separator tie-breaks.
    for (const auto& a : names)
        for (const auto& b : names)
            for (const auto& c : names)
                if (CompareLogical(a, b) < 0 && CompareLogical(b, c) < 0) {
                    EXPECT_LT(CompareLogical(a, c), 0) << a << " < " << b << " < " << c;
                }
}

TEST(CompareText, InvariantCollationWithOptionalCase) {
    const struct {
        const char* a;
        const char* b;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {"abc", "abc", false, 0},  {"a", "B", false, -1},     {"B", "a", true, 1},   {"a", "A", true, 0},
        {"a", "A", false, -1},     {"Straße", "strasse", false, 1}, {"é", "f", false, -1}, {"é", "E", true, 1},
        {"", "a", false, -1},      {"repo10", "repo2", false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareText(c.a, c.b, c.ignoreCase), c.expected) << c.a << " vs " << c.b << " " << c.ignoreCase;
}
