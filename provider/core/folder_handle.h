#pragma once

// File operations inside folders that another account can change (a repository the web server
// writes to, for instance). Each step works relative to an open folder and never follows a
// symbolic link, so swapping a file or folder for a link between two steps cannot redirect the
// operation outside the tree.

#include <functional>
#include <string>
#include <sys/types.h>

namespace provider {

/// An open file descriptor, closed with its owner. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

/// Opens the folder `name` inside `parent` (AT_FDCWD: `name` is a path, and only its last
/// component is not followed) for reading its entries. Not open on failure, with errno set:
/// ELOOP (or ENOTDIR) when `name` is a symbolic link.
UniqueFd OpenFolderAt(int parent, const char* name);

/// Opens `name` inside `parent` without following a symbolic link and without side effects on
/// special files (O_PATH); fstat, fchownat(AT_EMPTY_PATH) and ChangeModeOf work on the result.
UniqueFd OpenNodeAt(int parent, const char* name);

/// chmod of what an OpenNodeAt (or any) descriptor refers to. 0 or errno.
int ChangeModeOf(int fd, mode_t mode);

/// Calls `visit` with the name of every entry of the open folder except "." and "..", in the
/// order the file system gives. 0 or errno.
int ForEachEntry(int folder, const std::function<void(const char* name)>& visit);

/// Removes `name` inside `parent` and, when it is a folder, everything below it. Symbolic links
/// are removed, never followed; a folder swapped for a link while the removal runs is not
/// entered. 0 (also when `name` does not exist) or the errno of the first failure.
int RemoveTreeAt(int parent, const char* name);

/// A sentence for errno values of the operations above: symbolic links are named as such.
std::string DescribeErrno(int error);

} // namespace provider
