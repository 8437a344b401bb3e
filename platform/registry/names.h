#pragma once

// Rules for key and value names, and the case folding under which names compare.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

/// The form under which two names are the same name: upper case for Latin, Greek, Cyrillic and
/// Armenian letters, every other character unchanged. Fixed tables, independent of the locale,
/// so that every process folds alike.
std::string FoldName(std::string_view name);

/// Splits a key path at backslashes and checks every component (see registry.h for the codes).
/// An empty path gives no components.
std::uint32_t SplitKeyPath(std::string_view path, std::vector<std::string_view>& components);

/// Checks a value name ("" is the default value).
std::uint32_t CheckValueName(std::string_view name);

} // namespace platform::registry
