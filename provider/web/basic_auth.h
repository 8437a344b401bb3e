#pragma once

// How the web server authenticates users: the one place that decides the modules and the
// directives of the repositories location for Basic authentication, so that another
// authentication provider can replace the stock ones here alone.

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
/// account authentication (AuthType 1) checks through PAM with the service `pamService`.
BasicAuthConfig BasicAuth(const WebSettings& settings, const std::filesystem::path& passwordFile,
                          const std::string& pamService);

} // namespace provider
