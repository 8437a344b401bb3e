#pragma once

// The string table: user-visible texts keyed by number. The resources register their tables at
// start-up; lookups are safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct StringEntry {
    std::uint32_t id;
    std::string_view text;
};

/// Adds (or replaces) entries. The texts are copied.
void RegisterStrings(const std::vector<StringEntry>& entries);
/// The text of `id`; empty when the table has none.
std::string LoadString(std::uint32_t id);
/// The text of `id`, or nothing when the table has none (tells a missing id from an empty text).
std::optional<std::string> FindString(std::uint32_t id);

} // namespace platform
