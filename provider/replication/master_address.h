#pragma once

// Where a slave reaches its master: `MasterServer` is "host", "host:port" or "[v6 address]:port",
// the port being the master's replication port (default kDefaultReplicationPort).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace provider::replication {

inline constexpr std::uint16_t kDefaultReplicationPort = 4489;

struct MasterAddress {
    /// A host name (ASCII letters, digits, '-', '.', '_') or an IPv6 address without brackets.
    std::string host;
    std::uint16_t port = kDefaultReplicationPort;

    /// "https://host:port" (IPv6 in brackets).
    std::string BaseUrl() const;
    /// BaseUrl() + "/.halyx/sync/" + repository.
    std::string SyncUrl(const std::string& repository) const;
    std::string InfoUrl(const std::string& repository) const;
    std::string WaitUrl(const std::string& repository, std::uint64_t after, std::uint64_t generation) const;
    std::string FindUrl(const std::string& uuid) const;
};

/// The URL whose host part is replaced by `host` (bracketed when it is an IPv6 address); scheme,
/// user information, port and path are kept. Nothing when `url` has no "scheme://host" form.
std::optional<std::string> WithHost(std::string_view url, std::string_view host);

/// `text` percent-encoded for a URL path: everything but letters, digits and -._~/!$&'()*+,;=:@
/// becomes %XX.
std::string EncodeUrlPath(std::string_view text);

/// The address in `text` (surrounding blanks are trimmed), or nothing when it is empty, longer
/// than 255 characters, has a port outside 1..65535 or characters a host name cannot have.
std::optional<MasterAddress> ParseMasterServer(std::string_view text);

} // namespace provider::replication
