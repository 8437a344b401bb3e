/*
 * Locates the running program's folder and the files shipped with it. When the build defines no
 * other install folders, they default to /usr/bin and /usr/lib/tessaro. FindShippedFile tries
 * three places relative to the program folder, then falls back to a build path or to the path
 * beside the program.
 */
#include "platform/base/install_paths.h"

#include <system_error>

#ifndef TESSARO_INSTALL_FULL_BINDIR
#define TESSARO_INSTALL_FULL_BINDIR "/usr/bin"
#endif
#ifndef TESSARO_INSTALL_FULL_HELPERDIR
#define TESSARO_INSTALL_FULL_HELPERDIR "/usr/lib/tessaro"
#endif
#ifndef TESSARO_BIN_TO_HELPERDIR
#define TESSARO_BIN_TO_HELPERDIR "../lib/tessaro"
#endif
#ifndef TESSARO_HELPERDIR_TO_BIN
#define TESSARO_HELPERDIR_TO_BIN "../../bin"
#endif

namespace platform {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) return self.parent_path();
    // When the link cannot be read either, current_path reports through the same error code and
    // returns an empty path.
    return fs::current_path(error);
}

fs::path InstalledBinFolder() { return fs::path(TESSARO_INSTALL_FULL_BINDIR).lexically_normal(); }

fs::path InstalledHelperFolder() { return fs::path(TESSARO_INSTALL_FULL_HELPERDIR).lexically_normal(); }

bool IsInstalledProgramFolder(const fs::path& programFolder) {
    fs::path folder = programFolder.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty file name, so "/usr/bin/" is trimmed
    // to "/usr/bin" before comparing.
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();  // "/usr/bin/"
    return folder == "/usr/bin" || folder == "/usr/lib/tessaro" || folder == InstalledBinFolder() ||
           folder == InstalledHelperFolder();
}

fs::path FindShippedFile(std::string_view name, const char* buildPath, const fs::path& programFolder) {
    const fs::path beside = programFolder / name;
    const fs::path candidates[] = {
        beside,
        (programFolder / TESSARO_BIN_TO_HELPERDIR / name).lexically_normal(),
        (programFolder / TESSARO_HELPERDIR_TO_BIN / name).lexically_normal(),
    };
    std::error_code error;
    for (const fs::path& candidate : candidates) {
        // An error from is_regular_file, such as a missing folder, makes it return false, so that
        // candidate is skipped.
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    if (buildPath && *buildPath) return buildPath;
    return beside;
}

fs::path FindShippedFile(std::string_view name, const char* buildPath) {
    return FindShippedFile(name, buildPath, ProgramFolder());
}

} // namespace platform
