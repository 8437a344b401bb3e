#include "provider/web/web_access.h"

#include "provider/core/folder_handle.h"

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kGroupRead = S_IRGRP;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kSharedFolder = S_ISGID | S_IRGRP | S_IXGRP;

// What becomes of a node: an owner (nothing keeps it), the group, and its mode.
struct Target {
    std::optional<uid_t> owner;
    gid_t group = 0;
    mode_t mode = 0;
};

// Applies `target` to the node open as `node` (any kind of descriptor, folders included).
void Apply(int node, const Target& target) {
    ::fchownat(node, "", target.owner ? *target.owner : static_cast<uid_t>(-1), target.group, AT_EMPTY_PATH);
    ChangeModeOf(node, target.mode);
}

// Adds `bits` to the mode of the folder at `path` and makes `gid` its group. Only the last
// component is not followed: for the provider's own folders, which no other account can change.
void GiveFolder(const fs::path& path, gid_t gid, mode_t bits) {
    const UniqueFd folder = OpenFolderAt(AT_FDCWD, path.c_str());
    struct stat info {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0) return;
    Apply(folder.Get(), {std::nullopt, gid, (info.st_mode & 07777) | bits});
}

bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// The parts of a repository: what the group may do in each.
enum class Area { Provider, Hooks, Locks, Db };

constexpr int kMaxDepth = 32;

// The files directly in db that describe the file system rather than its content.
bool IsDbStructureFile(const char* name) {
    for (const char* fixed : {"format", "fs-type", "uuid", "fsfs.conf"}) {
        if (std::strcmp(name, fixed) == 0) return true;
    }
    return false;
}

Area AreaOf(Area parent, int depth, const char* folder) {
    if (parent != Area::Provider || depth != 0) return parent;
    if (std::strcmp(folder, "db") == 0) return Area::Db;
    if (std::strcmp(folder, "hooks") == 0) return Area::Hooks;
    if (std::strcmp(folder, "locks") == 0) return Area::Locks;
    return Area::Provider;
}

void Layout(const WebServerAccount& account, int folder, dev_t device, Area area, int depth, bool readOnly);

// One entry, `depth` folders below the repository folder, in `area`. In a `readOnly` repository
// (a slave: the replication service writes it, clients' writes go to its master) the group
// writes nothing and everything belongs to root.
void LayoutEntry(const WebServerAccount& account, int folder, const char* name, dev_t device, Area area, int depth,
                 bool readOnly) {
    const UniqueFd node = OpenNodeAt(folder, name);
    struct stat info {};
    if (!node.IsOpen() || ::fstat(node.Get(), &info) != 0 || info.st_dev != device) return;
    if (S_ISDIR(info.st_mode)) {
        if (depth >= kMaxDepth) return;
        const UniqueFd child = OpenFolderAt(folder, name);
        struct stat opened {};
        if (!child.IsOpen() || ::fstat(child.Get(), &opened) != 0 || opened.st_ino != info.st_ino ||
            opened.st_dev != info.st_dev) {
            return;  // replaced since it was looked at
        }
        const Area inner = AreaOf(area, depth, name);
        const bool writable = inner == Area::Db && !readOnly;
        Apply(child.Get(), {writable ? std::nullopt : std::optional<uid_t>(0), account.gid,
                            (info.st_mode & 0705) | kSharedFolder | (writable ? S_IWGRP : 0)});
        Layout(account, child.Get(), device, inner, depth + 1, readOnly);
        return;
    }
    // A second link could be a file outside the repository; links and special files are not ours.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return;
    const bool db = area == Area::Db && !readOnly;
    mode_t group = kGroupRead;
    if (!readOnly && (area == Area::Locks || (db && !(depth == 1 && IsDbStructureFile(name))))) group = kGroupReadWrite;
    if (area == Area::Hooks && (info.st_mode & S_IXUSR)) group |= S_IXGRP;
    Apply(node.Get(), {db ? std::nullopt : std::optional<uid_t>(0), account.gid, (info.st_mode & 0705) | group});
}

void Layout(const WebServerAccount& account, int folder, dev_t device, Area area, int depth, bool readOnly) {
    ForEachEntry(folder, [&](const char* name) { LayoutEntry(account, folder, name, device, area, depth, readOnly); });
}

// Whether the repository open as `repository` is a slave: the first line of its role file.
bool IsSlave(int repository) {
    const UniqueFd conf = OpenFolderAt(repository, "conf");
    if (!conf.IsOpen()) return false;
    const int file = ::openat(conf.Get(), "replication-role", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return false;
    char text[6] = {};
    const ssize_t count = ::read(file, text, sizeof text);
    ::close(file);
    return count >= 5 && std::memcmp(text, "slave", 5) == 0 && (count == 5 || text[5] == '\n' || text[5] == '\r');
}

} // namespace

std::optional<WebServerAccount> WorkerAccount() {
    if (::geteuid() != 0) return std::nullopt;
    for (const auto& [user, group] : {std::pair{"www-data", "www-data"}, std::pair{"nobody", "nogroup"}}) {
        const struct passwd* account = ::getpwnam(user);
        const struct group* entry = ::getgrnam(group);
        if (account && entry) return WebServerAccount{user, group, account->pw_uid, entry->gr_gid};
    }
    return std::nullopt;
}

void ApplyServingLayout(const WebServerAccount& account, int repository) {
    struct stat info {};
    if (::fstat(repository, &info) != 0 || !S_ISDIR(info.st_mode)) return;
    Apply(repository, {0, account.gid, (info.st_mode & 0705) | kSharedFolder});
    Layout(account, repository, info.st_dev, Area::Provider, 0, IsSlave(repository));
}

void GrantWorkerAccess(const WebServerAccount& account, const fs::path& root, const fs::path& conf,
                       const fs::path& repositories, bool adjustRepositories) {
    GiveFolder(root, account.gid, S_IXGRP);
    GiveFolder(conf, account.gid, kSharedFolder);
    if (const UniqueFd folder = OpenFolderAt(AT_FDCWD, conf.c_str()); folder.IsOpen()) {
        ForEachEntry(folder.Get(), [&](const char* name) {
            // The host keytab (replication/host_identity.h) stays root's alone.
            if (std::strcmp(name, "tls") == 0 || std::strcmp(name, "host.keytab") == 0) return;
            const UniqueFd file = OpenNodeAt(folder.Get(), name);
            struct stat info {};
            if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return;
            Apply(file.Get(), {std::nullopt, account.gid, (info.st_mode & 07777) | kGroupRead});
        });
    }
    for (fs::path folder = repositories.parent_path(); Inside(folder, root); folder = folder.parent_path()) {
        GiveFolder(folder, account.gid, S_IXGRP);
    }
    if (!adjustRepositories) return;
    // The folder of the repositories is the provider's: the group reads it but cannot add,
    // rename or replace repositories in it.
    const UniqueFd folder = OpenFolderAt(AT_FDCWD, repositories.c_str());
    struct stat info {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0) return;
    Apply(folder.Get(), {std::nullopt, account.gid, (info.st_mode & 0705) | kSharedFolder});
    ForEachEntry(folder.Get(), [&](const char* name) {
        if (name[0] == '.') return;  // the provider's work folders
        const UniqueFd repository = OpenFolderAt(folder.Get(), name);
        struct stat top {};
        if (!repository.IsOpen() || ::fstat(repository.Get(), &top) != 0) return;
        // Repositories get the layout when they are made; only those of older versions or made
        // by hand are walked, once.
        const bool laidOut = top.st_uid == 0 && top.st_gid == account.gid && (top.st_mode & S_ISGID) &&
                             !(top.st_mode & (S_IWGRP | S_IWOTH));
        if (!laidOut) ApplyServingLayout(account, repository.Get());
    });
}

} // namespace provider
