#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

/// A four-part version number, ordered part by part (the first unequal part decides).
struct Version {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Build = 0;
    std::int32_t Revision = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

/// Reads "major.minor.build.revision". The text is split at periods with empty pieces skipped
/// ("3..9" is 3.9.0.0); each piece counts the decimal digits at its start (none gives 0; values
/// above 2147483647 give 2147483647); missing parts are 0 (the empty text is 0.0.0.0).
/// Throws SimpleException "Cannot parse version string '%s'. Number of groups exceeds 4." for
/// more than four pieces.
Version ParseVersion(std::string_view text);
