#pragma once

// Revision properties read and written directly in the file system: no hook runs, so these are
// for the provider's own properties (not for changes made on behalf of a user).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace provider::svn {

/// The property of `revision`, or nothing when it is not set. Throws Failure.
std::optional<std::string> GetRevisionProperty(const std::filesystem::path& repository, std::uint64_t revision,
                                               const std::string& name);

/// Sets the property of `revision` (nothing deletes it). Throws Failure.
void SetRevisionProperty(const std::filesystem::path& repository, std::uint64_t revision, const std::string& name,
                         const std::optional<std::string>& value);

} // namespace provider::svn
