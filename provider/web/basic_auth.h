#pragma once

// How the web server authenticates users: the one place that decides the modules and the
// directives of the repositories location for Basic authentication, so that another
// authentication provider can replace the stock ones here alone. Other schemes (Negotiate)
// combine with it by adding their modules and directives to what BasicAuth returns.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace provider {

struct WebSettings;

struct BasicAuthConfig {
    /// (module identifier, file name in the modules folder) pairs to load.
    std::vector<std::pair<std::string, std::string>> modules;
    /// Directives for the repositories <Location>, one per line, each ending with '\n'.
    std::string directives;
};

/// Subversion authentication checks the password file (`passwordFile`, bcrypt hashes); system
/// account authentication (AuthType 1) asks the authentication checker listening on
/// `checkerSocket` (tessaro-authcheck, which runs PAM as root). Both go through our own module,
/// which remembers granted verdicts for a minute.
BasicAuthConfig BasicAuth(const WebSettings& settings, const std::filesystem::path& passwordFile,
                          const std::filesystem::path& checkerSocket);

} // namespace provider
