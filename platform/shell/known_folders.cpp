/*
 * Maps known folder ids to paths on this system and can create or check them. Resolve picks the
 * source for each id: HOME or the account entry; the XDG user-dirs file, then the environment,
 * then a default under home; XDG base variables; TMPDIR; or folders under SystemRoot().
 * KnownFolderPath normalizes the result. Depending on the flags, it then creates each missing
 * level or requires an existing directory.
 */
#include "platform/shell/known_folders.h"

#include "platform/base/system_root.h"

#include "platform/accounts/accounts.h"
#include "platform/base/win32_error.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

// lexically_normal folds ".", ".." and repeated slashes; trailing slashes are then trimmed, but
// "/" is kept. "/home/u/./Docs/" becomes "/home/u/Docs".
std::string Normal(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// An environment value that is an absolute path, or empty.
std::string AbsoluteEnv(const char* name) {
    // A relative value counts as unset.
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// HOME is used first. Otherwise the account entry of the effective uid is used, and a home that is
// empty or relative is refused.
std::uint32_t HomePath(std::string& home) {
    home = AbsoluteEnv("HOME");
    if (!home.empty()) return ERROR_SUCCESS;
    UserEntry user;
    const auto error = FindUser(geteuid(), user);
    if (error != ERROR_SUCCESS) return error;
    if (user.home.empty() || user.home[0] != '/') return ERROR_PATH_NOT_FOUND;
    home = user.home;
    return ERROR_SUCCESS;
}

// The value of `key` in user-dirs.dirs: a double-quoted text that is "$HOME" or starts with
// "$HOME/" or "/", with backslash escapes. Empty when absent or unusable.
std::string UserDirsValue(const std::string& file, const std::string& key, const std::string& home) {
    std::ifstream in(file);
    std::string line, found;
    // Every matching line overwrites `found`, so the last usable one wins.
    while (std::getline(in, line)) {
        std::size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string::npos || line[pos] == '#') continue;
        if (line.compare(pos, key.size(), key) != 0) continue;
        pos += key.size();
        // The key must be followed directly by '=' and a quote, so a longer name such as
        // XDG_DESKTOP_DIR2 is not taken for XDG_DESKTOP_DIR.
        if (pos >= line.size() || line[pos] != '=' || pos + 1 >= line.size() || line[pos + 1] != '"') continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = pos + 2; i < line.size(); ++i) {
            // A backslash takes the next character literally; a backslash at the end of the line
            // is kept as is.
            if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
            else if (line[i] == '"') {
                closed = true;
                break;
            } else value += line[i];
        }
        if (!closed) continue;
        // substr(5) keeps the slash after "$HOME": "$HOME/Desktop" with home "/home/u" gives
        // "/home/u/Desktop". Relative values are ignored.
        if (value == "$HOME" || value.starts_with("$HOME/")) found = home + value.substr(5);
        else if (value.starts_with("/")) found = value;
    }
    return found;
}

// The sources are tried in order: the user-dirs file, then an environment variable of the same
// name, then home plus the fallback.
std::uint32_t UserDir(const char* key, const char* fallback, std::string& path) {
    std::string home;
    const auto error = HomePath(home);
    if (error != ERROR_SUCCESS) return error;
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    path = UserDirsValue(config + "/user-dirs.dirs", key, home);
    if (path.empty()) path = AbsoluteEnv(key);
    if (path.empty()) path = home + "/" + fallback;
    return ERROR_SUCCESS;
}

std::uint32_t BaseDir(const char* variable, const char* fallback, std::string& path) {
    path = AbsoluteEnv(variable);
    if (!path.empty()) return ERROR_SUCCESS;
    std::string home;
    const auto error = HomePath(home);
    // On failure, `path` stays empty and the lookup error is returned.
    if (error == ERROR_SUCCESS) path = home + "/" + fallback;
    return error;
}

std::uint32_t CreateFolders(const std::string& path) {
    std::string prefix;
    for (const auto& part : fs::path(path)) {
        // Builds the path one level at a time; each existing level is accepted through EEXIST. New
        // levels get mode 0700, subject to the umask.
        prefix = (fs::path(prefix) / part).string();
        if (prefix == "/") continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

// An id not handled here returns ERROR_INVALID_PARAMETER.
std::uint32_t Resolve(const KnownFolderId& id, std::string& path) {
    if (id == FOLDERID_Profile) return HomePath(path);
    if (id == FOLDERID_Desktop) return UserDir("XDG_DESKTOP_DIR", "Desktop", path);
    if (id == FOLDERID_Documents) return UserDir("XDG_DOCUMENTS_DIR", "Documents", path);
    if (id == FOLDERID_Downloads) return UserDir("XDG_DOWNLOAD_DIR", "Downloads", path);
    if (id == FOLDERID_RoamingAppData) return BaseDir("XDG_DATA_HOME", ".local/share", path);
    if (id == FOLDERID_LocalAppData) return BaseDir("XDG_STATE_HOME", ".local/state", path);
    if (id == FOLDERID_Temp) {
        path = AbsoluteEnv("TMPDIR");
        if (path.empty()) path = "/tmp";
        return ERROR_SUCCESS;
    }
    if (id == FOLDERID_ProgramData || id == FOLDERID_ProgramFiles) {
        path = (SystemRoot() / (id == FOLDERID_ProgramData ? "ProgramData" : "Program Files")).string();
        return ERROR_SUCCESS;
    }
    if (id == FOLDERID_ComputerFolder) {
        path = "/";
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_PARAMETER;
}

} // namespace

std::uint32_t KnownFolderPath(const KnownFolderId& id, std::uint32_t flags, std::string& path) {
    std::string resolved;
    auto error = Resolve(id, resolved);
    if (error != ERROR_SUCCESS) return error;
    resolved = Normal(resolved);
    // KF_FLAG_CREATE takes precedence over KF_FLAG_DONT_VERIFY. With neither flag, the path must
    // exist and be a directory.
    if (flags & KF_FLAG_CREATE) {
        error = CreateFolders(resolved);
        if (error != ERROR_SUCCESS) return error;
    } else if (!(flags & KF_FLAG_DONT_VERIFY)) {
        struct stat info {};
        // A missing path gives ERROR_FILE_NOT_FOUND, other stat errors are mapped from errno, and
        // a path that is not a directory gives ERROR_PATH_NOT_FOUND.
        if (stat(resolved.c_str(), &info) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
        if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
    }
    path = std::move(resolved);
    return ERROR_SUCCESS;
}

} // namespace platform
