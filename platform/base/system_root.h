#pragma once

// Where this installation keeps its files. Everything is computed from the environment on every
// call (nothing is cached), so a test can point it at a temporary folder.

#include <filesystem>
#include <sys/types.h>

namespace platform {

/// The root of the system-wide server that the packages install.
inline constexpr char kSystemServerRoot[] = "/var/lib/tessaro";

/// The system root, which holds the machine hives, the default drive and the provider's state:
/// $TESSARO_ROOT when set and not empty (made absolute against the current folder); else, for an
/// installed program (see IsInstalledProgramFolder) when the system-wide server is installed
/// (kSystemServerRoot holds provider.db), kSystemServerRoot; else the per-user root
/// `${XDG_DATA_HOME:-$HOME/.local/share}/tessaro`, where a relative XDG_DATA_HOME is ignored, as
/// the XDG rules say. The folder need not exist.
std::filesystem::path SystemRoot();

/// SystemRoot as seen by a program in `programFolder`, with the system-wide server's root at
/// `systemServerRoot`.
std::filesystem::path SystemRootFor(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& systemServerRoot);

/// The root whose machine hives (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT) this process uses:
/// SystemRoot(), except for a user other than root whose SystemRoot() is the system-wide server
/// by default: that root is root's alone (its provider decides over the socket who may
/// administer), so such a user's console keeps its machine hives in the per-user root.
std::filesystem::path MachineHiveRoot();

/// MachineHiveRoot as seen by a program in `programFolder` running as `effectiveUser`.
std::filesystem::path MachineHiveRootFor(const std::filesystem::path& programFolder,
                                         const std::filesystem::path& systemServerRoot, uid_t effectiveUser);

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
