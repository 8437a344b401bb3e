/*
 * Hot-copies a repository in one of two ways. When there is no worker account, the copy is made
 * directly. Otherwise a worker running as that account copies into a fresh folder the account
 * owns, and the copy is then renamed into the work folder and re-owned by root. MakeOwn walks the
 * taken-over tree through open descriptors and recurses into subfolders.
 */
#include "provider/handlers/served_copy.h"

#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/core/repository_worker.h"
#include "provider/web/web_access.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace provider {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what, int error) {
    throw ProviderError(WBEM_E_FAILED, what, DescribeErrno(error));
}

// A per-thread engine, seeded once, gives a fresh random suffix, so the hand-over folder name
// differs between calls.
std::string HandOverName() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return ".backup-copy-" + std::to_string(engine());
}

// Owner root, no write for group and others, below the open folder; links are not followed.
void MakeOwn(int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0 || ::fchown(folder, 0, 0) != 0 || ::fchmod(folder, info.st_mode & 0755) != 0) {
        Fail("The copy of the repository cannot be taken over.", errno);
    }
    int failure = 0;
    // Only the last failing entry's errno survives in failure; a subfolder's own failure throws
    // from inside the walk.
    const int error = ForEachEntry(folder, [&](const char* name) {
        const UniqueFd node = OpenNodeAt(folder, name);
        struct stat entry {};
        if (!node.IsOpen() || ::fstat(node.Get(), &entry) != 0) {
            failure = errno;
            return;
        }
        if (S_ISDIR(entry.st_mode)) {
            const UniqueFd sub = OpenFolderAt(folder, name);
            if (!sub.IsOpen()) {
                failure = errno;
                return;
            }
            MakeOwn(sub.Get());
        } else if (S_ISREG(entry.st_mode)) {
            if (::fchownat(node.Get(), "", 0, 0, AT_EMPTY_PATH) != 0) failure = errno;
            else if (const int e = ChangeModeOf(node.Get(), entry.st_mode & 0755); e != 0) failure = e;
        }
        // Anything else (links, special files) is left as it is; the archive leaves it out.
    });
    // The walk's own error is reported in preference to an entry's.
    if (error != 0 || failure != 0) Fail("The copy of the repository cannot be taken over.", error ? error : failure);
}

} // namespace

void HotCopyServed(const fs::path& repository, WorkFolder& work, const svn::Progress& progress) {
    const auto account = WorkerAccount();
    if (!account) {
        svn::HotCopy(repository, work.Repository(), progress);
        return;
    }
    const std::string name = HandOverName();
    work.WriteCompanion(name);  // removed with the work folder should the provider die
    if (::mkdirat(work.Root(), name.c_str(), 0700) != 0) Fail("A folder for the copy cannot be made.", errno);
    // The destructor removes the hand-over folder on every exit, including success, when only the
    // emptied folder is left after the rename; name is declared first, so it outlives cleanup.
    struct Cleanup {
        int root;
        const std::string& name;
        ~Cleanup() { RemoveTreeAt(root, name.c_str()); }
    } cleanup{work.Root(), name};
    const UniqueFd handedOver = OpenFolderAt(work.Root(), name.c_str());
    // The account must own the folder so the worker can write the copy into it; mode 0700 keeps
    // everyone else out.
    if (!handedOver.IsOpen() || ::fchown(handedOver.Get(), account->uid, account->gid) != 0 ||
        ::fchmod(handedOver.Get(), 0700) != 0) {
        Fail("A folder for the copy cannot be made.", errno);
    }
    const AccountIdentity identity{account->uid, account->gid};
    // The target names the hand-over folder through descriptor 3 of the worker's process, which is
    // the descriptor handed to RunInWorker.
    const svn::HotCopyRequest copy{repository, "/proc/self/fd/3/repository"};
    if (!RunInWorker(identity, copy, progress, handedOver.Get())) {
        // The account cannot reach the repository: it is not served, and nothing in it is that account's.
        svn::HotCopy(repository, work.Repository(), progress);
        return;
    }
    // RENAME_NOREPLACE makes this fail, rather than overwrite, when work.Repository() already
    // exists.
    if (::renameat2(handedOver.Get(), "repository", AT_FDCWD, work.Repository().c_str(), RENAME_NOREPLACE) != 0) {
        Fail("The copy of the repository cannot be taken over.", errno);
    }
    const UniqueFd taken = OpenFolderAt(AT_FDCWD, work.Repository().c_str());
    if (!taken.IsOpen()) Fail("The copy of the repository cannot be taken over.", errno);
    // Ownership and modes are reset only after the move, on the copy that now sits in the work
    // folder.
    MakeOwn(taken.Get());
}

} // namespace provider
