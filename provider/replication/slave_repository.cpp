/*
 * Turns a repository folder into a slave, points a slave at another master and wakes the
 * replication service. MakeSlave checks that the youngest revision is the one replication
 * continues from, gives the repository the master's UUID and svnsync's properties on revision 0,
 * replaces the hooks with one that allows revision property changes, and writes the role file
 * last, so the folder reads as a slave only after the earlier steps succeeded. RepointSlave writes
 * the new role file first, then the new sync URL, and puts the previous role file back when the
 * URL cannot be set. WakeReplicationService signals the service only after its pid file and
 * process pass ownership and command-line checks.
 */
#include "provider/replication/slave_repository.h"

#include "platform/base/hresult.h"
#include "provider/core/context.h"
#include "provider/core/folder_handle.h"
#include "provider/core/provider_error.h"
#include "provider/services/service_names.h"
#include "provider/svn/libsvn_support.h"
#include "provider/web/httpd_process.h"

#include <svn_fs.h>
#include <svn_repos.h>
#include <svn_string.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace provider::replication {

namespace fs = std::filesystem;

namespace {

constexpr char kServiceProgram[] = "tessaro-service";
constexpr char kAllowingHook[] = "pre-revprop-change";
// Without a pre-revprop-change hook Subversion refuses revision property changes; this one exits 0
// and so allows every change.
constexpr char kAllowingHookText[] = "#!/bin/sh\n# svnsync sets the revision properties of this slave.\nexit 0\n";

ProviderError Failed(const fs::path& folder, const std::string& what, const std::string& details) {
    return ProviderError(WBEM_E_FAILED, "The repository cannot be made a slave: " + what,
                         folder.string() + ": " + details);
}

// Replaces the hooks folder by one holding only the hook that lets svnsync set revision properties.
void ReplaceHooks(const fs::path& folder) {
    const UniqueFd repository = OpenFolderAt(AT_FDCWD, folder.c_str());
    if (!repository.IsOpen()) throw Failed(folder, "its folder cannot be opened.", DescribeErrno(errno));
    // RemoveTreeAt reports its error as a return value rather than through errno.
    if (const int error = RemoveTreeAt(repository.Get(), "hooks"); error != 0) {
        throw Failed(folder, "its hook scripts cannot be removed.", DescribeErrno(error));
    }
    if (::mkdirat(repository.Get(), "hooks", 0755) != 0) {
        throw Failed(folder, "its hooks folder cannot be made.", DescribeErrno(errno));
    }
    const UniqueFd hooks = OpenFolderAt(repository.Get(), "hooks");
    // When the new hooks folder cannot be opened, -1 gives a closed descriptor, and the check
    // below reports the failure.
    UniqueFd hook(hooks.IsOpen()
                      ? ::openat(hooks.Get(), kAllowingHook, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755)
                      : -1);
    const std::string_view text = kAllowingHookText;
    // The hook text must go out in one write; a short write counts as failure.
    bool written = hook.IsOpen() && ::fchmod(hook.Get(), 0755) == 0 &&
                   ::write(hook.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   ::fsync(hook.Get()) == 0;
    if (!written) throw Failed(folder, "its pre-revprop-change hook cannot be written.", DescribeErrno(errno));
}

void SetSyncProperties(const fs::path& folder, const SlaveConnection& connection, const std::string& syncUrl,
                       std::uint64_t lastMergedRevision) {
    svn::Pool pool;
    svn_repos_t* repos = nullptr;
    svn::Check(svn_repos_open3(&repos, folder.c_str(), nullptr, pool, pool));
    svn_fs_t* fs = svn_repos_fs(repos);
    svn_revnum_t youngest = 0;
    svn::Check(svn_fs_youngest_rev(&youngest, fs, pool));
    // For example, a folder at revision 118 made to continue from 120 is refused; this
    // ProviderError passes MakeSlave's catch of svn::Failure unchanged.
    if (static_cast<std::uint64_t>(youngest) != lastMergedRevision) {
        throw Failed(folder, "its youngest revision is not the one replication continues from.",
                     "youngest " + std::to_string(youngest) + ", expected " + std::to_string(lastMergedRevision));
    }
    svn::Check(svn_fs_set_uuid(fs, connection.masterUuid.c_str(), pool));
    // A null value deletes the property; the null old-value argument means the current value is
    // not compared first.
    const auto set = [&](const char* name, const std::string* value) {
        const svn_string_t* text = value ? svn_string_ncreate(value->data(), value->size(), pool) : nullptr;
        svn::Check(svn_fs_change_rev_prop2(fs, 0, name, nullptr, text, pool));
    };
    const std::string lastMerged = std::to_string(lastMergedRevision);
    set("svn:sync-from-url", &syncUrl);
    set("svn:sync-from-uuid", &connection.masterUuid);
    set("svn:sync-last-merged-rev", &lastMerged);
    // Left by an interrupted run elsewhere (a seed): this slave starts from a clean state.
    set("svn:sync-currently-copying", nullptr);
    set("svn:sync-lock", nullptr);
}

// Only svn:sync-from-url changes; the UUID and last merged revision stay, so replication continues
// from the same revision.
void SetSyncSource(const fs::path& folder, const std::string& syncUrl) {
    svn::Pool pool;
    svn_repos_t* repos = nullptr;
    svn::Check(svn_repos_open3(&repos, folder.c_str(), nullptr, pool, pool));
    const svn_string_t* text = svn_string_ncreate(syncUrl.data(), syncUrl.size(), pool);
    svn::Check(svn_fs_change_rev_prop2(svn_repos_fs(repos), 0, "svn:sync-from-url", nullptr, text, pool));
}

// The pid file is the provider's own (a regular file of this account) and names the running
// replication service, not some other process that reused a stale pid.
std::optional<pid_t> ReplicationServicePid(const fs::path& pidFile) {
    struct stat info {};
    // lstat does not follow a symbolic link, so only a regular file owned by this effective user
    // is read.
    if (::lstat(pidFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    const auto pid = LivePidFromFile(pidFile, kServiceProgram);
    if (!pid) return std::nullopt;
    // cmdline holds NUL-separated arguments, and the second one must be the service name.
    std::ifstream in("/proc/" + std::to_string(*pid) + "/cmdline", std::ios::binary);
    std::string program, service;
    if (!std::getline(in, program, '\0') || !std::getline(in, service, '\0') || service != kHalyxServiceName) {
        return std::nullopt;
    }
    struct stat process {};
    // The /proc entry's owner must be this effective user as well.
    if (::stat(("/proc/" + std::to_string(*pid)).c_str(), &process) != 0 || process.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

void MakeSlave(const fs::path& folder, const SlaveConnection& connection, const std::string& syncUrl,
               std::uint64_t lastMergedRevision) {
    try {
        // Only svn::Failure is rewrapped here; errors from ReplaceHooks and WriteSlaveConnection
        // propagate as thrown.
        SetSyncProperties(folder, connection, syncUrl, lastMergedRevision);
    } catch (const svn::Failure& failure) {
        throw Failed(folder, failure.what(), failure.Details());
    }
    ReplaceHooks(folder);
    WriteSlaveConnection(folder, connection);
}

void RepointSlave(const fs::path& folder, const SlaveConnection& connection, const std::string& syncUrl) {
    // Read before the overwrite so it can be restored if setting the sync URL fails.
    const auto previous = ReadSlaveConnection(folder);
    WriteSlaveConnection(folder, connection);
    try {
        SetSyncSource(folder, syncUrl);
    } catch (const svn::Failure& failure) {
        // When no earlier connection parsed, the new role file stays even though the URL was not
        // set.
        if (previous) {
            try {
                WriteSlaveConnection(folder, *previous);
            } catch (const ProviderError&) {
                // The failure to report is the first one.
            }
        }
        throw ProviderError(WBEM_E_FAILED,
                            "The slave cannot be pointed to its new master: " + std::string(failure.what()),
                            folder.string() + ": " + failure.Details());
    }
}

void WakeReplicationService(const ProviderContext& context) {
    // The pid file sits in the run folder and is named after the service.
    const fs::path pidFile = context.Layout().runFolder / (std::string(kHalyxServiceName) + ".pid");
    // No signal is sent when any check fails; the result of kill is not examined.
    if (const auto pid = ReplicationServicePid(pidFile)) ::kill(*pid, SIGUSR1);
}

} // namespace provider::replication
