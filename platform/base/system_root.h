#pragma once

// Where this installation keeps its files. Everything is computed from the environment on every
// call (nothing is cached), so a test can point it at a temporary folder.

#include <filesystem>

namespace platform {

/// The system root, which holds the machine hives, the default drive and the provider's state:
/// $TESSARO_ROOT when set and not empty (made absolute against the current folder), else
/// `${XDG_DATA_HOME:-$HOME/.local/share}/tessaro`; a relative XDG_DATA_HOME is ignored, as the
/// XDG rules say. The folder need not exist.
std::filesystem::path SystemRoot();

/// The user's configuration folder: `${XDG_CONFIG_HOME:-$HOME/.config}/tessaro` (a relative
/// XDG_CONFIG_HOME is ignored). The folder need not exist.
std::filesystem::path UserConfigFolder();

/// The calling user's home folder: $HOME, else the user database's entry, else "/".
std::filesystem::path HomeFolder();

/// The value of an environment variable made absolute against the current folder; empty when
/// the variable is unset or empty.
std::filesystem::path AbsolutePathFromEnv(const char* variable);

/// Creates `folder` and any missing parents with owner-only permissions (0700); folders that
/// exist keep theirs. Returns 0 or the errno value of the failure.
int CreatePrivateFolders(const std::filesystem::path& folder);

} // namespace platform
