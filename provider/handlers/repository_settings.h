#pragma once

// What the repository methods share: where the repositories live and how they are addressed
// (the server configuration key), and the checks of the repository names callers send.

#include "provider/core/handler_table.h"
#include "provider/core/provider_error.h"

#include <filesystem>
#include <optional>
#include <string>

namespace provider {

struct RepositoryServerSettings {
    std::string rootDrivePath;           // e.g. C:\Repositories
    std::filesystem::path root;          // its local folder
    std::optional<std::string> urlBase;  // http://server[:port]/prefix, when configured
};

/// The settings of the server configuration key; the root defaults to the layout's
/// repositories folder when the configured drive path maps to no local folder.
RepositoryServerSettings ReadRepositoryServerSettings(const Request& request);
RepositoryServerSettings ReadRepositoryServerSettings(const ProviderContext& context);

/// WBEM_E_INVALID_PARAMETER saying why the value of `parameter` is refused.
ProviderError InvalidValue(const std::string& parameter, const std::string& why);

/// The name of an existing repository (svn::CheckRepositoryName), else InvalidValue.
std::string CheckedRepositoryName(const std::string& parameter, const std::string& name);

/// The name of a repository about to be made or renamed to (svn::CheckNewRepositoryName),
/// else InvalidValue.
std::string CheckedNewRepositoryName(const std::string& parameter, const std::string& name);

} // namespace provider
