#pragma once

// Network paths of backup folders: "\\host\share\folder\file" (or with forward slashes), turned
// into the smb:// URLs libsmbclient takes. The host may carry a port ("\\host:1445\share") for
// servers that do not listen on the standard one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace provider::backup {

/// A file or folder on a share. Parse refuses everything that could name something outside the
/// share or smuggle text into the URL ("..", control characters, user names in the host), so a
/// parsed path is safe to send.
struct SmbPath {
    /// A host name or IPv4 address.
    std::string host;
    std::optional<std::uint16_t> port;
    std::string share;
    /// The names below the share; empty for the share itself.
    std::vector<std::string> names;

    /// Throws ProviderError (WBEM_E_INVALID_PARAMETER) saying what is wrong with `path`.
    static SmbPath Parse(const std::string& path);

    /// "smb://host[:port]/share/name/..." with every name percent-encoded.
    std::string Url() const;
    /// The same path with `names` cut to their first `count`.
    SmbPath Prefix(std::size_t count) const;
    /// The same folder with the last name replaced.
    SmbPath Sibling(const std::string& name) const;
    /// "\\host[:port]\share\name\..." for messages.
    std::string Display() const;
    /// "\\host[:port]\share" for messages.
    std::string ShareDisplay() const;
};

} // namespace provider::backup
