/*
 * Parses a computer name of the form [user@]host[:port], where host is a host name, an IPv4
 * address, "." or an IPv6 address, in brackets when a port follows. The whole text is screened
 * first. The user is then split off at the last '@', the host form is chosen by a leading '[' or
 * by the number of ':', and the port is read last. Helpers report a reason through the optional
 * error pointer, and `invalid` wraps it in a message that quotes the full text.
 */
#include "platform/wmi/computer_name.h"

#include "platform/accounts/accounts.h"

#include <algorithm>

namespace platform::wmi {

namespace {

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Writes the message only when `error` is non-null and always returns false, so callers can return
// its result.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Host names, IPv4 addresses and the "." of this computer: letters, digits, '.', '-', '_',
// not starting with '-' or (except ".") with '.'.
bool ValidHost(std::string_view host, std::string* error) {
    if (host.empty()) return Fail(error, "the host name is empty");
    if (host.size() > 253) return Fail(error, "the host name is too long");
    if (host.front() == '-') return Fail(error, "a host name cannot start with '-'");
    // "." alone is allowed as the local computer; ".host" is not.
    if (host != "." && host.front() == '.') return Fail(error, "a host name cannot start with '.'");
    if (!std::all_of(host.begin(), host.end(), [](char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_'; })) {
        return Fail(error, "the host name has characters a host name cannot have");
    }
    return true;
}

// An IPv6 address, optionally with a zone ("fe80::1%eth0"): hex digits, ':' and '.' (for an
// embedded IPv4 address), at least two ':'.
bool ValidV6(std::string_view address, std::string* error) {
    const std::size_t percent = address.find('%');
    const std::string_view bare = address.substr(0, percent);
    // A '%' needs a non-empty zone after it, so "fe80::1%" fails.
    const bool zoneOk = percent == std::string_view::npos ||
                        (percent + 1 < address.size() &&
                         std::all_of(address.begin() + percent + 1, address.end(),
                                     [](char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_'; }));
    // "::1" passes with exactly two ':'; "fe80:1" has one and fails.
    if (bare.empty() || std::count(bare.begin(), bare.end(), ':') < 2 || !zoneOk ||
        !std::all_of(bare.begin(), bare.end(), [](char c) { return IsHex(c) || c == ':' || c == '.'; })) {
        return Fail(error, "'" + std::string(address) + "' is not an IPv6 address");
    }
    return true;
}

bool ValidUser(std::string_view user, std::string* error) {
    if (user.empty()) return Fail(error, "the user name before '@' is empty");
    if (user.size() > 256) return Fail(error, "the user name is too long");
    // Because the split is at the last '@', a user may contain '@' but cannot begin with one.
    if (user.front() == '-' || user.front() == '@') {
        return Fail(error, std::string("a user name cannot start with '") + user.front() + "'");
    }
    if (!std::all_of(user.begin(), user.end(),
                     [](char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_' || c == '@'; })) {
        return Fail(error, "the user name has characters a user name cannot have");
    }
    return true;
}

std::optional<std::uint16_t> ParsePort(std::string_view text, std::string* error) {
    if (text.empty()) {
        Fail(error, "the port after ':' is empty");
        return std::nullopt;
    }
    unsigned long value = 0;
    for (char c : text) {
        // More than five characters fails before accumulating, so "000080" is rejected even though
        // its value is 80.
        if (c < '0' || c > '9' || text.size() > 5) {
            Fail(error, "the port '" + std::string(text) + "' is not a number from 1 to 65535");
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    // "0" and "65536" both fail here.
    if (value < 1 || value > 65535) {
        Fail(error, "the port '" + std::string(text) + "' is not a number from 1 to 65535");
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

// Local only with no user and no port, and when IsLocalComputerName accepts the host.
bool ComputerName::IsLocal() const { return user.empty() && !port && IsLocalComputerName(host); }

std::optional<ComputerName> ParseComputerName(std::string_view text, std::string* error) {
    const auto invalid = [&](const std::string& why) -> std::optional<ComputerName> {
        Fail(error, "'" + std::string(text) + "' is not a valid computer name: " + why);
        return std::nullopt;
    };
    std::string why;
    if (text.empty()) return invalid("it is empty");
    // Rejects space, control characters, DEL and every byte from 0x80 up.
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u >= 0x7F;
        })) {
        return invalid("it has blanks, control or non-ASCII characters");
    }
    if (text.front() == '-') return invalid("it cannot start with '-'");

    ComputerName name;
    std::string_view rest = text;
    // The last '@' ends the user: a directory login may hold one itself (alice@corp.example).
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        if (!ValidUser(rest.substr(0, at), &why)) return invalid(why);
        name.user = std::string(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    std::string_view portText;
    bool hasPort = false;
    // Bracket form: "[fe80::1]:5985" gives host fe80::1 and port 5985; "[]" passes an empty
    // address, which ValidV6 rejects.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return invalid("'[' without ']'");
        if (!ValidV6(rest.substr(1, close - 1), &why)) return invalid(why);
        name.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return invalid("only ':' and a port may follow ']'");
            hasPort = true;
            portText = after.substr(1);
        }
    } else if (std::count(rest.begin(), rest.end(), ':') > 1) {
        if (!ValidV6(rest, &why)) return invalid(why + " (write an IPv6 address with a port as [address]:port)");
        name.host = std::string(rest);
    } else {
        // A single ':' splits host and port: "server:5985".
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = rest.substr(colon + 1);
            rest = rest.substr(0, colon);
        }
        if (!ValidHost(rest, &why)) return invalid(why);
        name.host = std::string(rest);
    }
    if (hasPort) {
        name.port = ParsePort(portText, &why);
        if (!name.port) return invalid(why);
    }
    // "." cannot carry a user or a port, so "admin@." and ".:80" are rejected.
    if (name.host == "." && (!name.user.empty() || name.port)) return invalid("'.' takes no user or port");
    return name;
}

} // namespace platform::wmi
