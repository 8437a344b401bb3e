#include "provider/core/folder_handle.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace provider {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

UniqueFd OpenFolderAt(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd OpenNodeAt(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

int ChangeModeOf(int fd, mode_t mode) {
    // fchmod refuses O_PATH descriptors; the descriptor's own entry in /proc names the same node.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

int ForEachEntry(int folder, const std::function<void(const char* name)>& visit) {
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return errno;
    DIR* entries = ::fdopendir(copy);
    if (!entries) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    // Names first: the visitor may change the folder.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    const int error = errno;
    ::closedir(entries);
    if (error != 0) return error;
    for (const auto& name : names) visit(name.c_str());
    return 0;
}

namespace {

// Deeper trees are not ours to remove: nothing the provider makes comes near this depth, and a
// tree another account built deeper could otherwise exhaust the stack.
constexpr int kMaxRemovalDepth = 64;

int RemoveTreeAt(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    if (depth >= kMaxRemovalDepth) return ELOOP;
    const UniqueFd folder = OpenFolderAt(parent, name);
    if (!folder.IsOpen()) {
        // Swapped for a file or a link since the first attempt: that is removed instead.
        if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT ? 0 : errno;
        return errno == ENOENT ? 0 : errno;
    }
    int first = 0;
    const int listed = ForEachEntry(folder.Get(), [&](const char* child) {
        const int error = RemoveTreeAt(folder.Get(), child, depth + 1);
        if (first == 0) first = error;
    });
    if (listed != 0) return listed;
    if (first != 0) return first;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    return 0;
}

} // namespace

int RemoveTreeAt(int parent, const char* name) { return RemoveTreeAt(parent, name, 0); }

std::string DescribeErrno(int error) {
    if (error == ELOOP) return "It is a symbolic link, which is not followed.";
    return std::strerror(error);
}

} // namespace provider
