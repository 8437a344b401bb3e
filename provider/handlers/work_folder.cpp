#include "provider/handlers/work_folder.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr char kRepository[] = "repository";

std::string RandomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

[[noreturn]] void Fail(const fs::path& path, int error) {
    throw ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)),
                        "The work folder '" + path.string() + "' cannot be made.", DescribeErrno(error));
}

} // namespace

WorkFolder::WorkFolder(const fs::path& root, const std::string& purpose)
    : root_(OpenFolderAt(AT_FDCWD, root.c_str())), name_("." + purpose + "-" + RandomSuffix()) {
    if (!root_.IsOpen()) Fail(root, errno);
    path_ = root / name_;
    if (::mkdirat(root_.Get(), name_.c_str(), 0700) != 0) Fail(path_, errno);
    folder_ = OpenFolderAt(root_.Get(), name_.c_str());
    if (!folder_.IsOpen()) {
        const int error = errno;
        ::unlinkat(root_.Get(), name_.c_str(), AT_REMOVEDIR);
        Fail(path_, error);
    }
    // The root may hand its group down (set-group-id); the work folder is the provider's alone.
    ::fchmod(folder_.Get(), 0700);
}

WorkFolder::~WorkFolder() {
    folder_ = UniqueFd();
    RemoveTreeAt(root_.Get(), name_.c_str());
}

fs::path WorkFolder::Repository() const { return path_ / kRepository; }

int WorkFolder::MoveOut(const std::string& name) {
    return ::renameat2(folder_.Get(), kRepository, root_.Get(), name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int WorkFolder::MoveIn(const std::string& name) {
    const UniqueFd node = OpenNodeAt(root_.Get(), name.c_str());
    struct stat info {};
    if (!node.IsOpen()) return errno;
    if (::fstat(node.Get(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return ::renameat2(root_.Get(), name.c_str(), folder_.Get(), kRepository, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int WorkFolder::RemoveRepository() { return RemoveTreeAt(folder_.Get(), kRepository); }

} // namespace provider
