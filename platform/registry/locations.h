#pragma once

// Where the hive files live. Everything is computed from the environment on every call (nothing
// is cached), so a test can point the hives at a temporary folder.

#include "platform/registry/registry.h"

#include <filesystem>

namespace platform::registry {

/// The system root: $TESSARO_ROOT when set and not empty (made absolute against the current
/// folder), else `${XDG_DATA_HOME:-$HOME/.local/share}/tessaro`; a relative XDG_DATA_HOME is
/// ignored, as the XDG rules say. The folder need not exist.
std::filesystem::path SystemRoot();

/// The user's configuration folder: `${XDG_CONFIG_HOME:-$HOME/.config}/tessaro` (a relative
/// XDG_CONFIG_HOME is ignored). The folder need not exist.
std::filesystem::path UserConfigFolder();

/// The file of `hive`:
///   HKEY_LOCAL_MACHINE  SystemRoot()/registry/hklm.db
///   HKEY_CLASSES_ROOT   SystemRoot()/registry/hkcr.db
///   HKEY_CURRENT_USER   $TESSARO_HKCU when set and not empty, else UserConfigFolder()/hkcu.db
std::filesystem::path HiveFile(Hive hive);

/// Creates `folder` and any missing parents with owner-only permissions (0700); folders that
/// exist keep theirs. Returns 0 or the errno value of the failure.
int CreatePrivateFolders(const std::filesystem::path& folder);

} // namespace platform::registry
