/*
 * Parses dotted version text into a Version. The text is split at periods with Split, and only the
 * leading decimal digits of each piece are read, clamped to the int32 maximum. Text with more than
 * four pieces raises SimpleException.
 */
#include "manager/client/version.h"

#include "manager/client/exception.h"
#include "manager/client/text_lists.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

std::int32_t LeadingNumber(std::string_view piece) {
    constexpr std::int64_t kMaximum = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        // Clamping inside the loop keeps the 64-bit accumulator from overflowing on long digit
        // runs: "99999999999" gives 2147483647.
        value = std::min(value * 10 + (c - '0'), kMaximum);
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

Version ParseVersion(std::string_view text) {
    constexpr int kGroups = 4;
    const std::vector<std::string> pieces = Split(text, ".");
    if (pieces.size() > kGroups)
        throw SimpleException("Cannot parse version string '%s'. Number of groups exceeds %d.", std::string(text).c_str(),
                              kGroups);
    // Zero-initialised, so groups the text lacks read as 0.
    std::int32_t parts[kGroups]{};
    for (std::size_t i = 0; i < pieces.size(); ++i) parts[i] = LeadingNumber(pieces[i]);
    return Version{parts[0], parts[1], parts[2], parts[3]};
}
