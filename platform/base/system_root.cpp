/*
 * Works out this installation's folders from the environment, the user database and the effective
 * user. SystemRootFor and MachineHiveRootFor take the program folder and server root as arguments,
 * so they can be tested. SystemRoot and MachineHiveRoot pass them the running program's values.
 * CreatePrivateFolders builds a folder chain one component at a time.
 */
#include "platform/base/system_root.h"

#include "platform/base/install_paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
    // Only an absolute value is taken; a relative or empty one falls back to a folder below the
    // home folder.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return HomeFolder() / fallbackBelowHome;
}

std::filesystem::path PerUserRoot() { return (XdgFolder("XDG_DATA_HOME", ".local/share") / "tessaro").lexically_normal(); }

} // namespace

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path AbsolutePathFromEnv(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return {};
    std::error_code ignored;
    // If absolute fails, the raw value is normalised instead.
    const auto absolute = std::filesystem::absolute(value, ignored);
    return (absolute.empty() ? std::filesystem::path(value) : absolute).lexically_normal();
}

std::filesystem::path SystemRootFor(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& systemServerRoot) {
    if (auto root = AbsolutePathFromEnv("TESSARO_ROOT"); !root.empty()) return root;
    std::error_code error;
    if (IsInstalledProgramFolder(programFolder) &&
        std::filesystem::is_regular_file(systemServerRoot / "provider.db", error)) {
        return systemServerRoot;
    }
    return PerUserRoot();
}

std::filesystem::path SystemRoot() { return SystemRootFor(ProgramFolder(), kSystemServerRoot); }

std::filesystem::path MachineHiveRootFor(const std::filesystem::path& programFolder,
                                         const std::filesystem::path& systemServerRoot, uid_t effectiveUser) {
    const std::filesystem::path root = SystemRootFor(programFolder, systemServerRoot);
    // Example: user 1000 running from /usr/bin, with /var/lib/tessaro/provider.db present, gets
    // /var/lib/tessaro from SystemRootFor and is sent to the per-user root here. Setting
    // TESSARO_ROOT, even to /var/lib/tessaro, keeps that root.
    if (effectiveUser != 0 && root == systemServerRoot && AbsolutePathFromEnv("TESSARO_ROOT").empty()) {
        return PerUserRoot();
    }
    return root;
}

std::filesystem::path MachineHiveRoot() { return MachineHiveRootFor(ProgramFolder(), kSystemServerRoot, ::geteuid()); }

std::filesystem::path UserConfigFolder() { return (XdgFolder("XDG_CONFIG_HOME", ".config") / "tessaro").lexically_normal(); }

int CreatePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // EEXIST is tolerated so that existing folders pass. It also occurs when a component
        // exists as a file, which the final stat catches.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

} // namespace platform
