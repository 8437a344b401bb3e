/*
 * Carries the provider protocol over file descriptors and frames JSON messages on top of them.
 * FdTransport blocks in poll on the data descriptor together with an eventfd, so that Shutdown
 * from any thread wakes every waiting Read, Write or WaitReadable. ProcessTransport spawns a child
 * whose standard input and output are one end of a socket pair, while a thread collects the
 * child's standard error for Diagnose; its destructor reaps the child. FrameReader keeps received
 * bytes in one buffer, decodes whole frames from it, and reads more only as bytes arrive, within
 * the caller's deadlines.
 */
#include "platform/wmi/transport.h"

#include "platform/base/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp and execve, so children inherit this process's environment.
extern char** environ;

namespace platform::wmi {

namespace {

// The least a single read asks for, whether or not a header has arrived.
constexpr std::size_t kReadChunk = 64 * 1024;
// Most a single read of a frame's bytes asks for.
constexpr std::size_t kLargestRead = 1024 * 1024;
// Buffer room a reader keeps between frames.
constexpr std::size_t kKeptBuffer = 1024 * 1024;
// errorText_ keeps only the newest 8 KiB: at 9000 bytes, the oldest 808 are erased.
constexpr std::size_t kErrorTextLimit = 8 * 1024;

// Setting the descriptor to -1 makes a second call a no-op, so CloseDescriptors and the destructor
// may both run.
void CloseQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// False for a negative descriptor, a failed fstat, or a pipe; that decides between send and write
// and whether Shutdown calls shutdown(2).
bool IsSocket(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// The result is ignored: waiters only need the eventfd counter to be nonzero, and it is never
// drained.
void Wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

// The pointers point into `strings`, which must outlive them unchanged; the trailing null ends
// argv as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// ---- FdTransport ------------------------------------------------------------------------------

FdTransport::FdTransport(int readFd, int writeFd, bool owned)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned), socket_(IsSocket(readFd)) {
    // When eventfd fails, wakeFd_ stays -1 and Poll watches the data descriptor alone, so only the
    // shutdown_ flag and a socket shutdown can end a wait.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Shutdown comes first so that no thread is left waiting on descriptors that are about to close.
FdTransport::~FdTransport() {
    Shutdown();
    CloseDescriptors();
}

void FdTransport::CloseDescriptors() {
    if (owned_) {
        // A socket uses one descriptor for both directions, so it is closed once; writeFd_ is
        // cleared by hand because CloseQuietly skipped it.
        if (writeFd_ != readFd_) CloseQuietly(writeFd_);
        CloseQuietly(readFd_);
        writeFd_ = -1;
    }
    // The wake eventfd belongs to the transport whether or not the data descriptors do.
    CloseQuietly(wakeFd_);
}

int FdTransport::Poll(int fd, short events, int timeoutMs) {
    if (shutdown_.load() || fd < 0) return -1;
    pollfd fds[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
    const nfds_t count = wakeFd_ >= 0 ? 2 : 1;
    while (true) {
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The wake eventfd is never read, so after Shutdown every later Poll also returns -1 at
        // once.
        if (shutdown_.load() || (count == 2 && fds[1].revents != 0)) return -1;
        if (ready == 0) return 0;
        // A closed descriptor fails; POLLHUP and POLLERR count as ready, so the following read or
        // write reports the end or the error.
        if (fds[0].revents & POLLNVAL) return -1;
        return 1;
    }
}

std::size_t FdTransport::Read(std::uint8_t* buffer, std::size_t size) {
    while (true) {
        // Poll answers only 1 or -1 here (no time-out), so a shutdown or poll failure reads as end
        // of stream.
        if (Poll(readFd_, POLLIN, -1) != 1) return 0;
        const ssize_t count = ::read(readFd_, buffer, size);
        if (count > 0) return static_cast<std::size_t>(count);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return 0;
    }
}

bool FdTransport::WaitReadable(std::chrono::milliseconds timeout) {
    // The time-out is capped at 2^30 ms so it fits poll's int; a negative value becomes -1 (no
    // limit).
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 1 << 30));
    // -1 (shut down or failed) also counts as readable, so the caller's next Read returns 0 at
    // once.
    return Poll(readFd_, POLLIN, ms) != 0;
}

bool FdTransport::Write(const std::uint8_t* data, std::size_t size) {
    const int timeoutMs =
        writeTimeout_.count() < 0 ? -1 : static_cast<int>(std::min<long long>(writeTimeout_.count(), 1 << 30));
    while (size > 0) {
        // The time-out counts from the last progress: a slow reader is served, one that stopped
        // reading is given up on.
        const int ready = Poll(writeFd_, POLLOUT, timeoutMs);
        // Set on a time-out and never cleared, so WriteTimedOut stays true after the first
        // time-out.
        if (ready == 0) writeTimedOut_ = true;
        if (ready != 1) return false;
        // A pipe that polls writable takes PIPE_BUF bytes without blocking, not necessarily more:
        // with a time-out, larger writes could block past it.
        const ssize_t count = socket_ ? ::send(writeFd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::write(writeFd_, data, timeoutMs < 0 ? size : std::min<std::size_t>(size, PIPE_BUF));
        if (count < 0) {
            // The retry goes back to Poll, which grants the full time-out again.
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

void FdTransport::Shutdown() {
    // exchange makes a second call a no-op, so concurrent callers wake waiters only once.
    if (shutdown_.exchange(true)) return;
    if (wakeFd_ >= 0) Wake(wakeFd_);
    // Shutting the socket down unblocks any read on it and lets the peer see the end of the
    // stream; pipes rely on the eventfd alone.
    if (socket_ && readFd_ >= 0) ::shutdown(readFd_, SHUT_RDWR);
}

// ---- ProcessTransport -------------------------------------------------------------------------

ProcessTransport::ProcessTransport(int readFd, int writeFd, int errorFd, pid_t pid)
    : FdTransport(readFd, writeFd), pid_(pid), errorFd_(errorFd) {
    // The destructor writes to stopFd_ to end the reader thread once the child is gone.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    errorReader_ = std::thread([this] {
        char buffer[4096];
        pollfd fds[2] = {{errorFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        while (true) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            // If stopFd_ is -1, poll ignores that entry, and the thread ends only at end of file
            // or a read error on standard error.
            if (ready < 0 || fds[1].revents != 0) return;
            const ssize_t count = ::read(errorFd_, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) return;
            std::lock_guard lock(mutex_);
            errorText_.append(buffer, static_cast<std::size_t>(count));
            if (errorText_.size() > kErrorTextLimit) errorText_.erase(0, errorText_.size() - kErrorTextLimit);
        }
    });
}

std::unique_ptr<ProcessTransport> ProcessTransport::Start(const std::string& program,
                                                          const std::vector<std::string>& arguments) {
    int stream[2];
    // One end becomes the child's standard input and output; the other serves as both our read and
    // write descriptor, so FdTransport treats it as a socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream) != 0) {
        throw CallFailure(HResultFromWin32(Win32ErrorFromErrno(errno)), "cannot create a socket pair");
    }
    int errors[2];
    // Standard error gets a pipe of its own so that ssh's messages never mix with frames.
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(stream[0]);
        ::close(stream[1]);
        throw CallFailure(HResultFromWin32(Win32ErrorFromErrno(error)), "cannot create a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 in the child clears close-on-exec, so descriptors 0, 1 and 2 survive exec while the
    // originals close.
    posix_spawn_file_actions_adddup2(&actions, stream[1], 0);
    posix_spawn_file_actions_adddup2(&actions, stream[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this process
    // set; its own process group keeps it out of signals sent to our foreground group from the
    // terminal.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // With no arguments, argv is the program name alone.
    std::vector<std::string> argv = arguments.empty() ? std::vector<std::string>{program} : arguments;
    auto pointers = Pointers(argv);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number instead of setting errno.
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(stream[1]);
    ::close(errors[1]);
    if (error != 0) {
        ::close(stream[0]);
        ::close(errors[0]);
        throw CallFailure(HResultFromWin32(Win32ErrorFromErrno(error)), "cannot start '" + program + "'");
    }
    return std::unique_ptr<ProcessTransport>(new ProcessTransport(stream[0], stream[0], errors[0], pid));
}

ProcessTransport::~ProcessTransport() {
    Shutdown();
    CloseDescriptors();
    // Closing the socket first lets the child see end of input and exit by itself; otherwise it
    // gets SIGTERM after 2 s and SIGKILL after 1 s more, then is reaped by a blocking waitpid.
    if (!WaitExit(std::chrono::milliseconds(2000))) {
        ::kill(pid_, SIGTERM);
        if (!WaitExit(std::chrono::milliseconds(1000))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // The error reader is stopped only after the child is reaped.
    Wake(stopFd_);
    if (errorReader_.joinable()) errorReader_.join();
    CloseQuietly(errorFd_);
    CloseQuietly(stopFd_);
}

std::optional<int> ProcessTransport::WaitExit(std::chrono::milliseconds timeout) {
    std::lock_guard lock(waitMutex_);
    // The status is cached under waitMutex_, because waitpid can collect a child only once.
    if (exitStatus_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit 1 gives 1; death by SIGTERM (15) gives 128 + 15 = 143.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        // A waitpid failure other than EINTR counts as ended, with status -1, and is cached.
        if (done < 0 && errno != EINTR) {
            exitStatus_ = -1;
            return exitStatus_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::usleep(5000);
    }
}

std::string ProcessTransport::ErrorOutput() const {
    std::lock_guard lock(mutex_);
    return errorText_;
}

std::optional<CallFailure> ProcessTransport::Diagnose() {
    const auto status = WaitExit(std::chrono::milliseconds(3000));
    // Give the reader a moment to collect the last words on standard error.
    for (int i = 0; i < 20 && status; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (!errorText_.empty()) break;
        }
        ::usleep(5000);
    }
    std::string text = ErrorOutput();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string detail = text.empty() ? std::string() : ": " + text;
    const HRESULT unavailable = HResultFromWin32(RPC_S_SERVER_UNAVAILABLE);
    // Diagnose always returns a failure; no status here means the child was still running after 3
    // s.
    if (!status) return CallFailure(unavailable, "the remote command did not answer" + detail);
    // 127 is a shell's "command not found" status, which ssh passes on from the remote login.
    if (*status == 127) {
        return CallFailure(WBEM_E_INVALID_NAMESPACE, "the provider is not installed on that computer" + detail);
    }
    // 255 is the status ssh itself exits with on its own errors.
    if (*status == 255) {
        if (text.find("Permission denied") != std::string::npos ||
            text.find("Host key verification failed") != std::string::npos) {
            return CallFailure(E_ACCESSDENIED, "access denied" + detail);
        }
        return CallFailure(unavailable, "the computer cannot be reached" + detail);
    }
    return CallFailure(unavailable, "the remote command ended with status " + std::to_string(*status) + detail);
}

// ---- helpers ----------------------------------------------------------------------------------

std::unique_ptr<FdTransport> ConnectUnixSocket(const std::filesystem::path& socketPath, int& error) {
    const std::string path = socketPath.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL: with Linux's 108 bytes, a path may have at most
    // 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        ::close(fd);
        return nullptr;
    }
    error = 0;
    // One owned socket serves as both directions.
    return std::make_unique<FdTransport>(fd, fd);
}

std::string SearchPath(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash is only checked for execute permission, not for being a regular file.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        // When no colon remains, the rest is the last entry.
        const std::size_t end = std::min(rest.find(':'), rest.size());
        std::string folder(rest.substr(0, end));
        // An empty entry, as in a leading or trailing colon, means the current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == rest.size()) return {};
        rest.remove_prefix(end + 1);
    }
}

int StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    // The path is resolved and argv built before fork, so the child only has to call execve.
    const std::string path = SearchPath(program);
    if (path.empty()) return ENOENT;
    std::vector<std::string> argv = arguments.empty() ? std::vector<std::string>{program} : arguments;
    auto pointers = Pointers(argv);
    char** environment = environ;
    const pid_t child = ::fork();
    if (child < 0) return errno;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t grandchild = ::fork();
        // The intermediate exits 1 when the second fork fails, which reaches the caller as ECHILD.
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) ::close(null);
        }
        ::close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
        ::execve(path.c_str(), pointers.data(), environment);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    // 0 means the intermediate exited 0, that is, the second fork succeeded; what execve did
    // afterwards is not reported.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ECHILD;
}

// ---- frames -----------------------------------------------------------------------------------

FrameReader::Status FrameReader::Next(nlohmann::json& message, std::string& error, std::size_t maxSize,
                                      FrameTimeouts timeouts) {
    using Clock = std::chrono::steady_clock;
    // The `whole` time-out counts from here, over all reads this call makes.
    const auto called = Clock::now();
    while (true) {
        const std::span<const std::uint8_t> pending(buffer_.data() + start_, buffer_.size() - start_);
        auto decoded = wire::DecodeFrame(pending, maxSize);
        switch (decoded.status) {
        case wire::FrameStatus::Complete:
            message = std::move(decoded.message);
            start_ += decoded.consumed;
            // Bytes already buffered may belong to the next frame, so its clock starts now.
            frameBegan_ = Clock::now();
            if (start_ == buffer_.size()) {
                buffer_.clear();
                start_ = 0;
                // A large frame's room is given back rather than kept for the connection's life.
                if (buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
            }
            return Status::Message;
        case wire::FrameStatus::TooLarge:
            error = std::move(decoded.error);
            return Status::TooLarge;
        case wire::FrameStatus::Malformed:
            error = std::move(decoded.error);
            return Status::Malformed;
        case wire::FrameStatus::NeedMore:
            break;
        }
        // Compaction puts the pending frame's header at buffer_.data(), where ReadLength looks
        // below.
        if (start_ > 0) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }

        std::optional<Clock::time_point> deadline;
        if (timeouts.whole.count() >= 0) deadline = called + timeouts.whole;
        // The deadline is the earlier of `whole` and `started`, the latter only while part of a
        // frame is buffered.
        if (!buffer_.empty() && timeouts.started.count() >= 0) {
            const auto end = frameBegan_ + timeouts.started;
            if (!deadline || end < *deadline) deadline = end;
        }
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            // A shut-down transport counts as readable here; its Read then returns 0 and Next
            // returns End.
            if (left.count() <= 0 || !transport_.WaitReadable(left)) {
                error = buffer_.empty() ? "no message arrived in time" : "a message did not arrive whole in time";
                return Status::TimedOut;
            }
        }

        // Read what the frame still needs, but at most as much again as has arrived so far (at
        // least one chunk, at most kLargestRead, as the room is zeroed on every read): a header
        // alone never makes the buffer jump to the size it names.
        std::size_t want = kReadChunk;
        if (buffer_.size() >= wire::kHeaderSize) {
            const std::size_t frame = wire::kHeaderSize + wire::ReadLength(buffer_.data());
            if (frame > buffer_.size()) {
                // For a frame announcing 10 MiB with 100 KiB buffered: room = 100 KiB and want =
                // 100 KiB, so each read at most doubles the buffer, up to 1 MiB per read; a
                // remainder under 64 KiB still asks for 64 KiB, and any extra bytes stay for the
                // next frame.
                const std::size_t room = std::clamp(buffer_.size(), kReadChunk, kLargestRead);
                want = std::clamp(frame - buffer_.size(), kReadChunk, room);
            }
        }
        const std::size_t used = buffer_.size();
        buffer_.resize(used + want);
        const std::size_t count = transport_.Read(buffer_.data() + used, want);
        // The buffer shrinks back to the bytes actually received.
        buffer_.resize(used + count);
        // End even inside a frame; the partial bytes stay buffered.
        if (count == 0) return Status::End;
        // An empty buffer before this read means the first byte of a new frame just arrived.
        if (used == 0) frameBegan_ = Clock::now();
    }
}

bool WriteFrame(Transport& transport, const nlohmann::json& message) {
    const auto frame = wire::EncodeFrame(message);
    // A false result may come after part of the frame was written.
    return transport.Write(frame.data(), frame.size());
}

} // namespace platform::wmi
