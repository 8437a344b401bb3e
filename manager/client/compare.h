#pragma once

// Orders of texts for sorting and matching.

#include <string>
#include <string_view>

/// -1, 0 or 1 as `a` sorts before, with or after `b` in the invariant (English) collation of
/// the Unicode collation algorithm; with `ignoreCase` letters differing only in case are equal
/// (accents still count). Distinct texts may compare equal (ignorable characters).
int CompareText(std::string_view a, std::string_view b, bool ignoreCase);

/// Natural order for lists of names: -1, 0 or 1. Runs of ASCII digits compare by their value
/// ("repo2" before "repo10"); other characters one by one, first by kind (punctuation, blanks
/// and symbols before numbers, numbers before letters), then letters by their Unicode case
/// folding ("Repo1" before "repo2"), other characters by code point; a text that is a prefix
/// of the other comes first. Texts equal so far are ordered by fewer leading zeros in the first
/// number that differs in them ("7" before "007"), then by their bytes ("Repo" before "repo"),
/// so 0 means identical texts and the order is total (usable with std::sort).
int CompareLogical(std::string_view a, std::string_view b);

/// CompareLogical as a "less than" for sorting.
struct LogicalLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareLogical(a, b) < 0; }
};
