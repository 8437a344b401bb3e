#pragma once

// Names of the computer a client manages: "host", "user@host", "host:port", "user@host:port",
// "[v6address]:port" (and a bare IPv6 address). A name with a user or a port always means the
// provider reached through ssh, even when the host is this computer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::wmi {

struct ComputerName {
    std::string user;                   // empty: ssh's own choice
    std::string host;                   // without brackets for an IPv6 address
    std::optional<std::uint16_t> port;  // nothing: ssh's own choice

    /// True when the name reaches this computer's own provider directly (no user, no port, and
    /// the host is one of this computer's names).
    bool IsLocal() const;
};

/// Parses a computer name. Nothing, with `error` saying why, for a name that could be taken for
/// an option (leading '-'), has blanks or control characters, an empty user, host or port, a
/// port out of 1..65535 or characters a host or user name never has.
std::optional<ComputerName> ParseComputerName(std::string_view text, std::string* error = nullptr);

} // namespace platform::wmi
