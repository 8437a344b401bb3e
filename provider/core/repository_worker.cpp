/*
 * Hands repository work to a separate worker program. The encoded request is written to a memory
 * file that becomes the worker's standard input, the worker is told with --as which uid:gid to
 * take, and its output is read as newline-terminated events. Progress events go to the caller's
 * callback, which can cancel; the last event of any other kind is the answer. The commit and
 * revision-property wrappers do the work in this process instead when no identity is given or the
 * worker reports the path unreachable.
 */
#include "provider/core/repository_worker.h"

#include "platform/shell/process.h"
#include "provider/core/folder_handle.h"
#include "provider/core/install.h"
#include "provider/svn/revision_properties.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr char kProgramName[] = "tessaro-repository-worker";
// libsvn's generic error number (SVN_ERR_BASE).
constexpr int kWorkerFailure = 120000;
// How often a waiting call looks at its cancellation.
constexpr int kPollMilliseconds = 100;

[[noreturn]] void WorkerFailed(const std::string& details) {
    throw svn::Failure(kWorkerFailure, "The work could not be handed to the repository worker.", details);
}

// The request as a file the worker reads as its standard input: no pipe to keep filled.
UniqueFd RequestFile(const std::string& text) {
    // MFD_CLOEXEC keeps the file out of children that are not handed it explicitly.
    UniqueFd file(::memfd_create("repository-request", MFD_CLOEXEC));
    if (!file.IsOpen()) WorkerFailed(std::string("memfd_create: ") + std::strerror(errno));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t count = ::write(file.Get(), text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) WorkerFailed(std::string("write: ") + std::strerror(errno));
        done += static_cast<std::size_t>(count);
    }
    // Writing left the offset at the end; without rewinding, the worker would read nothing.
    if (::lseek(file.Get(), 0, SEEK_SET) != 0) WorkerFailed(std::string("lseek: ") + std::strerror(errno));
    return file;
}

} // namespace

fs::path RepositoryWorkerProgram() {
    return HelperProgram(kProgramName, "TESSARO_REPOSITORY_WORKER", TESSARO_REPOSITORY_WORKER_BUILD_PATH);
}

std::optional<std::uint64_t> RunInWorker(const AccountIdentity& identity, const svn::WorkerRequest& request,
                                         const svn::Progress& progress, int folder) {
    const UniqueFd input = RequestFile(svn::EncodeRequest(request));
    const fs::path program = RepositoryWorkerProgram();
    platform::SpawnRequest spawn;
    spawn.program = program.string();
    // For uid 33 and gid 33 this gives "--as 33:33".
    spawn.arguments = {program.string(), "--as", std::to_string(identity.uid) + ":" + std::to_string(identity.gid),
                       "run"};
    // A fixed environment, so nothing from the provider's own environment reaches the worker.
    spawn.environment = std::vector<std::string>{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    spawn.workingFolder = "/";
    spawn.input = platform::StdinMode::Descriptor;
    spawn.inputDescriptor = input.Get();
    spawn.passedDescriptor = folder;
    spawn.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    if (const std::uint32_t error = platform::Spawn(spawn, child); error != 0) {
        WorkerFailed(program.string() + ": error " + std::to_string(error));
    }
    std::string pending;
    std::optional<svn::WorkerEvent> answer;
    bool cancelled = false;
    for (;;) {
        pollfd ready{child.outputFd(), POLLIN, 0};
        // poll waits at most kPollMilliseconds, so the cancellation check below runs about every
        // 100 ms even while the worker is silent. progress(-1) only asks whether to go on.
        if (::poll(&ready, 1, kPollMilliseconds) < 0 && errno != EINTR) break;
        if (progress && !progress(-1)) {
            cancelled = true;
            ::kill(child.pid(), SIGKILL);
            break;
        }
        if (ready.revents == 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(child.outputFd(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(count));
        // Each complete line is decoded and then removed; a read that ends mid-line leaves that
        // tail in pending until the next read brings its newline.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const svn::WorkerEvent event = svn::DecodeLine(std::string_view(pending).substr(0, end));
            // A later answer replaces an earlier one.
            if (event.kind != svn::WorkerEvent::Kind::Progress) answer = event;
            else if (progress && !progress(event.value)) cancelled = true;
        }
        if (cancelled) {
            ::kill(child.pid(), SIGKILL);
            break;
        }
    }
    // The child is waited for also after SIGKILL, so it is reaped.
    const int status = child.Wait();
    if (cancelled) throw svn::Failure(svn::CancelledCode(), "The operation was cancelled.", {});
    // Any unterminated output left in pending goes into the failure details.
    if (status != 0 || !answer) {
        WorkerFailed(program.string() + " ended with status " + std::to_string(status) + ": " + pending);
    }
    if (answer->kind == svn::WorkerEvent::Kind::Unreachable) return std::nullopt;
    return static_cast<std::uint64_t>(answer->value);
}

std::uint64_t CommitFolderChangesAs(const std::optional<AccountIdentity>& identity, const fs::path& repository,
                                    const svn::FolderChanges& changes, const std::string& author,
                                    const std::string& message) {
    if (identity) {
        // When the worker answers that the repository is unreachable, nothing is returned and the
        // commit runs in this process.
        if (const auto revision = RunInWorker(*identity, svn::CommitRequest{repository, changes, author, message}, {})) {
            return *revision;
        }
    }
    return svn::CommitFolderChanges(repository, changes, author, message);
}

void SetRevisionPropertyAs(const std::optional<AccountIdentity>& identity, const fs::path& repository,
                           std::uint64_t revision, const std::string& name, const std::optional<std::string>& value) {
    // An optional holding revision 0 still counts as an answer; only an unreachable result falls
    // through to the in-process call.
    if (identity && RunInWorker(*identity, svn::RevisionPropertyRequest{repository, revision, name, value}, {})) return;
    svn::SetRevisionProperty(repository, revision, name, value);
}

} // namespace provider
