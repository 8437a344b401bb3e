/*
 * Converts Sid values to and from their dash-separated text form. It also builds the identifiers
 * for Unix users and groups under authority 22, with sub-authority 1 for users and 2 for groups,
 * and defines the well-known constants. ParseSid splits the text on dashes and checks each piece
 * with ParseDecimal or ParseAuthority. Any malformed piece makes the whole parse empty.
 */
#include "platform/accounts/sid.h"

#include "platform/base/ascii.h"

#include "platform/base/text_format.h"

namespace platform {

namespace {

constexpr std::uint64_t kUnixAuthority = 22;
constexpr std::uint32_t kUnixUsers = 1;
constexpr std::uint32_t kUnixGroups = 2;



// A decimal number without sign or superfluous leading zero, no larger than `max`.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t max) {
    // Rejects empty text and leading zeros such as "007"; a lone "0" is accepted.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!platform::IsAsciiDigit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This checks for overflow before multiplying, because value * 10 + digit ≤ max exactly
        // when value ≤ (max - digit) / 10. With max 255: value 25 and digit 6 gives 249 / 10 = 24
        // < 25, so 256 is rejected. Digit 5 gives 250 / 10 = 25, so 255 passes.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> ParseAuthority(std::string_view text) {
    // The hex form needs at least one digit after "0x". A bare "0x" falls through to ParseDecimal,
    // which rejects it for its leading zero. The limit of 12 hex digits keeps the value within 48
    // bits, so no overflow check is needed.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.size() > 12) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : text) {
            const int digit = platform::HexDigitValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<std::uint64_t>(digit);
        }
        return value;
    }
    return ParseDecimal(text, Sid::kMaxAuthority);
}

Sid MakeSid(std::uint64_t authority, std::vector<std::uint32_t> subAuthorities) {
    Sid sid;
    sid.authority = authority;
    sid.subAuthorities = std::move(subAuthorities);
    return sid;
}

} // namespace

std::string Sid::ToString() const {
    std::string text = Format("S-%u-", static_cast<unsigned>(revision));
    // An authority above 32 bits is printed in hex with 12 digits, so 2^32 becomes
    // "0x000100000000".
    if (authority > 0xFFFFFFFFu) text += Format("0x%012llX", static_cast<unsigned long long>(authority));
    else text += Format("%llu", static_cast<unsigned long long>(authority));
    for (std::uint32_t sub : subAuthorities) text += Format("-%u", static_cast<unsigned>(sub));
    return text;
}

std::optional<Sid> ParseSid(std::string_view text) {
    if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
    text.remove_prefix(2);

    std::vector<std::string_view> pieces;
    while (true) {
        const auto dash = text.find('-');
        // Splitting keeps empty pieces. "S-1--5" yields an empty piece and "S-1-5-" a trailing
        // one, and ParseDecimal rejects both.
        pieces.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // The first piece is the revision and the second the authority. Everything after them is a
    // sub-authority, at most kMaxSubAuthorities of them.
    if (pieces.size() < 2 || pieces.size() - 2 > Sid::kMaxSubAuthorities) return std::nullopt;

    const auto revision = ParseDecimal(pieces[0], 0xFF);
    // The revision is read with a limit of 0xFF, but only 1 is accepted.
    if (!revision || *revision != 1) return std::nullopt;
    const auto authority = ParseAuthority(pieces[1]);
    if (!authority) return std::nullopt;

    Sid sid;
    sid.authority = *authority;
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        const auto sub = ParseDecimal(pieces[i], 0xFFFFFFFFu);
        if (!sub) return std::nullopt;
        sid.subAuthorities.push_back(static_cast<std::uint32_t>(*sub));
    }
    return sid;
}

Sid SidForUser(uid_t uid) { return MakeSid(kUnixAuthority, {kUnixUsers, static_cast<std::uint32_t>(uid)}); }

Sid SidForGroup(gid_t gid) { return MakeSid(kUnixAuthority, {kUnixGroups, static_cast<std::uint32_t>(gid)}); }

std::optional<uid_t> UserIdFromSid(const Sid& sid) {
    if (sid.revision != 1 || sid.authority != kUnixAuthority || sid.subAuthorities.size() != 2 ||
        sid.subAuthorities[0] != kUnixUsers)
        return std::nullopt;
    return static_cast<uid_t>(sid.subAuthorities[1]);
}

std::optional<gid_t> GroupIdFromSid(const Sid& sid) {
    if (sid.revision != 1 || sid.authority != kUnixAuthority || sid.subAuthorities.size() != 2 ||
        sid.subAuthorities[0] != kUnixGroups)
        return std::nullopt;
    return static_cast<gid_t>(sid.subAuthorities[1]);
}

const Sid kSidEveryone = MakeSid(1, {0});
const Sid kSidAuthenticatedUsers = MakeSid(5, {11});
const Sid kSidLocalSystem = MakeSid(5, {18});
const Sid kSidAdministrators = MakeSid(5, {32, 544});
const Sid kSidUsers = MakeSid(5, {32, 545});

} // namespace platform
