#pragma once

// Joining and splitting texts for display and for paths.

#include <string>
#include <string_view>
#include <vector>

/// The items separated by ", ", except " and " between the last two: "a, b and c", "a and b",
/// "a"; empty for no items.
std::string JoinNatural(const std::vector<std::string>& items);

/// The items with `separator` between neighbours.
std::string JoinWith(const std::vector<std::string>& items, std::string_view separator);

/// The pieces of `text` between any of the characters of `separators` (UTF-8 code points), in
/// order; empty pieces are dropped.
std::vector<std::string> Split(std::string_view text, std::string_view separators);

/// `second` when `first` is empty, `first` when `second` is empty, otherwise `first` without its
/// trailing separators, one separator, and `second` without its leading separators.
std::string JoinPath(std::string_view first, std::string_view second, char separator);
