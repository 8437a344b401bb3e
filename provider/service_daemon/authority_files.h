#pragma once

// Subversion reads one certificate from each file of its ssl-authority-files setting, so a trust
// bundle of several certificates must reach svnsync as one file per certificate.

#include <filesystem>
#include <string>
#include <vector>

namespace provider::service {

/// Writes each PEM certificate of `bundle` to a file of its own in `folder` (created
/// owner-only; files of an earlier split that are no longer needed are removed) and returns
/// them in the bundle's order: empty for a missing or empty bundle. Throws ProviderError when a
/// file cannot be read or written.
std::vector<std::filesystem::path> SplitCertificateBundle(const std::filesystem::path& bundle,
                                                          const std::filesystem::path& folder);

/// The files as the value of ssl-authority-files (separated by ';').
std::string AuthorityFilesValue(const std::vector<std::filesystem::path>& files);

} // namespace provider::service
