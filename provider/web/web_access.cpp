#include "provider/web/web_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

// Adds `bits` to the mode and makes `gid` the group of a path we own.
void Give(const fs::path& path, gid_t gid, mode_t bits) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
    if (info.st_gid != gid) {
        if (::lchown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) return;
    }
    const mode_t mode = (info.st_mode & 07777) | bits;
    if (mode != (info.st_mode & 07777)) ::chmod(path.c_str(), mode);
}

bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::optional<WebServerAccount> WorkerAccount() {
    if (::geteuid() != 0) return std::nullopt;
    for (const auto& [user, group] : {std::pair{"www-data", "www-data"}, std::pair{"nobody", "nogroup"}}) {
        const struct passwd* account = ::getpwnam(user);
        const struct group* entry = ::getgrnam(group);
        if (account && entry) return WebServerAccount{user, group, entry->gr_gid};
    }
    return std::nullopt;
}

void GrantWorkerAccess(const WebServerAccount& account, const fs::path& root, const fs::path& conf,
                       const fs::path& repositories, bool adjustRepositories) {
    Give(root, account.gid, S_IXGRP);
    Give(conf, account.gid, S_IRGRP | S_IXGRP | S_ISGID);
    std::error_code error;
    for (fs::directory_iterator it(conf, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == "tls") continue;
        if (it->is_regular_file(error)) Give(it->path(), account.gid, S_IRGRP);
    }
    for (fs::path folder = repositories.parent_path(); Inside(folder, root); folder = folder.parent_path()) {
        Give(folder, account.gid, S_IXGRP);
    }
    if (adjustRepositories) GrantWorkerAccessToTree(account, repositories);
}

void GrantWorkerAccessToTree(const WebServerAccount& account, const fs::path& folder) {
    Give(folder, account.gid, S_IRGRP | S_IWGRP | S_IXGRP | S_ISGID);
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
         !error && it != end; it.increment(error)) {
        const bool isFolder = it->is_directory(error);
        Give(it->path(), account.gid, isFolder ? (S_IRGRP | S_IWGRP | S_IXGRP | S_ISGID) : (S_IRGRP | S_IWGRP));
    }
}

} // namespace provider
