#pragma once

// Paths as the console sends them: drive paths of the server ("C:\folder\name").

#include <filesystem>
#include <optional>
#include <string>

namespace provider {

/// The local path a drive path names, or nothing when the text is no drive path of the server,
/// names only a drive, or has "." or ".." components (refused rather than resolved).
std::optional<std::filesystem::path> LocalPathOfDrivePath(const std::string& text);

} // namespace provider
