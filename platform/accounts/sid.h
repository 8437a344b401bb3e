#pragma once

// Security identifiers: the text form S-R-A-S1-S2-..., the mapping of Unix users and groups onto
// them, and the well-known identifiers the console and the provider meet.
//
// Unix users are S-1-22-1-<uid> and Unix groups S-1-22-2-<gid>; the well-known identifiers keep
// their usual values so that lists stored by either side mean the same accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

struct Sid {
    static constexpr std::size_t kMaxSubAuthorities = 15;
    static constexpr std::uint64_t kMaxAuthority = (std::uint64_t{1} << 48) - 1;

    std::uint8_t revision = 1;
    std::uint64_t authority = 0;                ///< 48 bits
    std::vector<std::uint32_t> subAuthorities;  ///< at most kMaxSubAuthorities

    /// The canonical text: "S-1-" then the authority in decimal (in hexadecimal "0x" and twelve
    /// upper-case digits when it does not fit in 32 bits), then each sub-authority in decimal.
    std::string ToString() const;

    friend bool operator==(const Sid&, const Sid&) = default;
};

/// Parses the text form. Strict: "S" (either case), revision 1, an authority in decimal or as
/// "0x" with hexadecimal digits, at most 15 sub-authorities, each a decimal number that fits in
/// 32 bits; no signs, blanks, empty pieces or superfluous leading zeros. Empty when malformed.
std::optional<Sid> ParseSid(std::string_view text);

/// S-1-22-1-<uid> and S-1-22-2-<gid>.
Sid SidForUser(uid_t uid);
Sid SidForGroup(gid_t gid);
/// The uid or gid a Unix user or group identifier stands for; empty for any other identifier.
std::optional<uid_t> UserIdFromSid(const Sid& sid);
std::optional<gid_t> GroupIdFromSid(const Sid& sid);

/// Well-known identifiers.
extern const Sid kSidEveryone;            ///< S-1-1-0
extern const Sid kSidAuthenticatedUsers;  ///< S-1-5-11
extern const Sid kSidLocalSystem;         ///< S-1-5-18
extern const Sid kSidAdministrators;      ///< S-1-5-32-544
extern const Sid kSidUsers;               ///< S-1-5-32-545

} // namespace platform
