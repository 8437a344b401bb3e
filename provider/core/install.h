#pragma once

// The layout of a system root as the provider uses it, and its installation: the first start
// of the daemon on a new root (or `tessaro-provider --install`) creates the folders, the
// database (recording the installing user), the default drive with the repositories folder
// and the server configuration key in HKEY_LOCAL_MACHINE. A root counts as installed once its
// database records the installation; installing again keeps what exists.

#include "platform/base/install_paths.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace provider {

inline constexpr char kInfoInstallingUser[] = "InstallingUser";
inline constexpr char kInfoInstalledAt[] = "InstalledAt";
inline constexpr char kInfoInstalledVersion[] = "InstalledVersion";

/// HKEY_LOCAL_MACHINE path of the server configuration key.
inline constexpr char kServerConfigurationKey[] = "SOFTWARE\\Tessaro\\Tessaro Server";
/// The drive path of the default repositories folder (on the default drive C:).
inline constexpr char kDefaultRepositoriesRoot[] = "C:\\Repositories";
inline constexpr char kDefaultRepositoriesUrlPrefix[] = "/svn";

struct RootLayout {
    std::filesystem::path root;
    std::filesystem::path database;      // provider.db
    std::filesystem::path runFolder;     // run/ (0700)
    std::filesystem::path socket;        // run/provider.sock (0600)
    std::filesystem::path pidFile;       // run/provider.pid
    std::filesystem::path lockFile;      // run/provider.lock, held by the running daemon
    std::filesystem::path logFile;       // logs/provider.log
    std::filesystem::path defaultDrive;  // drive_c/
    std::filesystem::path repositories;  // drive_c/Repositories/
};

RootLayout Layout(const std::filesystem::path& root);

/// True when the root's database exists (what a client can see without opening it).
bool HasDatabase(const std::filesystem::path& root);

/// The user to record as installing the server: the process's user, or the invoking user when
/// root runs the installation through sudo (SUDO_UID).
uid_t DefaultInstallingUser();

/// The folder of the running program (recorded as InstallDir).
using platform::ProgramFolder;

/// A program that ships with the provider: the path in the environment variable `variable`
/// when set, else where platform::FindShippedFile finds `name` (beside the running program, in
/// the installed helpers folder, else `buildPath`, where the build put it; may be empty).
std::filesystem::path HelperProgram(const char* name, const char* variable, const char* buildPath);

/// Installs the root (see above). The server configuration key goes to the registry of the
/// process's system root, which must be `root`. Values that exist are kept. Throws
/// ProviderError naming the step that failed.
void Install(const std::filesystem::path& root, uid_t installingUser, const std::filesystem::path& installDir,
             const std::string& version);

} // namespace provider
