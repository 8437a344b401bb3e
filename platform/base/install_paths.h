#pragma once

// Where the programs and modules that ship together find each other. An installed program finds
// its siblings relative to its own location, so that no environment variable is needed: user
// programs in the binaries folder (/usr/bin), helper programs and modules in the helpers folder
// (/usr/lib/tessaro). A program run from the build tree finds them where the build put them.

#include <filesystem>
#include <string_view>

namespace platform {

/// The folder of the running program (from /proc/self/exe); the current folder when that link
/// cannot be read.
std::filesystem::path ProgramFolder();

/// The installed binaries folder compiled in (e.g. /usr/bin), and the helpers folder
/// (e.g. /usr/lib/tessaro).
std::filesystem::path InstalledBinFolder();
std::filesystem::path InstalledHelperFolder();

/// True when `programFolder` is an installed binaries or helpers folder: /usr/bin,
/// /usr/lib/tessaro, or the install prefix's binaries or helpers folder.
bool IsInstalledProgramFolder(const std::filesystem::path& programFolder);

/// A program or module that ships with this one, looked for relative to `programFolder`:
/// beside it, then in the helpers folder as seen from a binaries folder (../lib/tessaro), then
/// in the binaries folder as seen from the helpers folder (../../bin). The first that exists is
/// returned; when none does, `buildPath` (where the build put it) unless it is empty, else the
/// path beside the program (so that a failure names a place).
std::filesystem::path FindShippedFile(std::string_view name, const char* buildPath,
                                      const std::filesystem::path& programFolder);

/// FindShippedFile relative to the running program.
std::filesystem::path FindShippedFile(std::string_view name, const char* buildPath);

} // namespace platform
