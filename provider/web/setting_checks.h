#pragma once

// Checks of the values the settings methods receive. Each failing check throws ProviderError
// (WBEM_E_INVALID_PARAMETER naming the parameter) with a text for the user.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace provider {

/// A TCP port: 1 to 65535, and 1024 or above unless the provider runs as root.
void CheckPort(std::string_view parameter, std::uint32_t port);

/// A port the web server is about to listen on that it does not hold yet: fails when another
/// program already listens on it, so that the server is not left unable to start.
void CheckPortFree(std::string_view parameter, std::uint32_t port);

/// The numeric addresses of this machine's interfaces (IPv4 and IPv6, as inet_ntop writes them).
std::vector<std::string> LocalAddresses();

/// A listen address: a numeric IPv4 or IPv6 address of one of this machine's interfaces.
/// Returns it in canonical form.
std::string CheckListenAddress(std::string_view parameter, std::string_view address,
                               const std::vector<std::string>& localAddresses);

/// A URL prefix: "" or "/" (the site's root, returned as ""), or "/a/b" of unreserved URL
/// characters; a trailing "/" is dropped. Returns the normalised prefix.
std::string CheckUrlPrefix(std::string_view parameter, std::string_view prefix);

/// A server name: 1 to 253 characters, none of them a control character, blank, quote or
/// backslash.
void CheckServerName(std::string_view parameter, std::string_view name);

/// A folder given as a drive path ("C:\Repositories").
struct DriveFolder {
    std::string drivePath;            // normalised, e.g. C:\Repositories
    std::filesystem::path local;      // its folder on this machine
    bool exists = false;
};
/// Parses and maps the path; fails for relative, network and malformed paths, unmapped drives,
/// and paths naming something other than a folder.
DriveFolder CheckDriveFolder(std::string_view parameter, std::string_view drivePath);

/// True when `text` can stand inside a double-quoted value of the web server's configuration
/// as it is: no control characters, quotes, backslashes or "${".
bool IsConfigSafe(std::string_view text);

} // namespace provider
