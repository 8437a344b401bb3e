#pragma once

// Work on repositories that the web server's account can change. Commits run the repository's
// hook scripts, and a hot copy follows what it finds in the repository: a provider that runs as
// root hands both to the tessaro-repository-worker program, which takes the identity that serves
// the repositories (the web server's account) first. Hook scripts and links that account may
// have planted therefore never act as root. Without such an identity the work is done in this
// process, and so it is when that identity cannot even reach the repository's folder: a
// repository the web server cannot reach is not served, and nothing in it is that account's.

#include "provider/svn/repository.h"
#include "provider/svn/worker_protocol.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace provider {

struct AccountIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
};

/// The tessaro-repository-worker program: $TESSARO_REPOSITORY_WORKER, else next to the running
/// program, else where the build put it.
std::filesystem::path RepositoryWorkerProgram();

/// Runs `request` in a worker process as `identity`. `folder` (or -1) is passed on as the
/// worker's descriptor 3. `progress` receives the revisions the worker reports; when it returns
/// false the worker is ended and the call fails with svn::CancelledCode(). Returns the answer's
/// revision, or nothing when `identity` cannot reach the request's path. Failures are
/// svn::Failure, also when the worker cannot be started or gives no answer.
std::optional<std::uint64_t> RunInWorker(const AccountIdentity& identity, const svn::WorkerRequest& request,
                                         const svn::Progress& progress, int folder = -1);

/// svn::CommitFolderChanges as `identity` (in a worker process), or in this process without
/// one or when `identity` cannot reach `repository`.
std::uint64_t CommitFolderChangesAs(const std::optional<AccountIdentity>& identity,
                                    const std::filesystem::path& repository, const svn::FolderChanges& changes,
                                    const std::string& author, const std::string& message);

/// svn::SetRevisionProperty as `identity` (in a worker process), or in this process without one
/// or when `identity` cannot reach `repository`.
void SetRevisionPropertyAs(const std::optional<AccountIdentity>& identity, const std::filesystem::path& repository,
                           std::uint64_t revision, const std::string& name, const std::optional<std::string>& value);

} // namespace provider
