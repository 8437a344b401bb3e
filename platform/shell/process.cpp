/*
 * Starts programs with posix_spawn and tracks them with ChildProcess. Spawn validates the request
 * and turns the stdin and output modes into file actions. It also resets the child's signal mask
 * and listed dispositions and closes every other descriptor in the child. On success it fills
 * `child` with the pid and the pipe's read end. A ChildProcess owns both until Wait or ReadOutput
 * consumes them. Release, also run by the destructor and move assignment, closes the pipe and
 * pushes the pid onto a mutex-guarded process-wide list. ReapReleased drains that list with
 * non-blocking waitpid at the start of every Spawn.
 */
#include "platform/shell/process.h"

#include "platform/base/win32_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The parent's environment, passed on when the request gives none.
extern char** environ;

namespace platform {

namespace {

// Children given up by their owners, waiting to be reaped.
std::mutex& ReleasedMutex() {
    // A function-local static is built on first use, so it exists before any other static object's
    // code can call Release.
    static std::mutex mutex;
    return mutex;
}

std::vector<pid_t>& Released() {
    static std::vector<pid_t> pids;
    return pids;
}

// Entries are dropped once waitpid reports the child ended, or on an error other than EINTR (such
// as a pid already reaped elsewhere); a child still running gives 0 and stays listed.
void ReapReleased() {
    std::lock_guard lock(ReleasedMutex());
    auto& pids = Released();
    std::erase_if(pids, [](pid_t pid) {
        const pid_t result = waitpid(pid, nullptr, WNOHANG);
        return result == pid || (result < 0 && errno != EINTR);
    });
}

// c_str would cut such a text at the zero, so the child would get something other than what was
// asked.
bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Owns a posix_spawn attribute and file-action pair for the duration of one start.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    // Initialised here and destroyed in the destructor, so every early return in Spawn frees them;
    // copying is deleted because two copies would destroy the same objects twice.
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers aim into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged. The const_cast only meets posix_spawn's char* const[] type, and the trailing null
// ends the array as argv and envp require.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

bool IsRunnable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

// The moved-from object gets -1 for both, so its destructor neither closes nor releases anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::exchange(other.output_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Whatever this object held is released first, so its pid still gets reaped and its pipe
        // closed.
        Release();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { Release(); }

// Reads until end of file, which comes only when every holder of the write end has closed it,
// normally when the child and any descendants that inherited it exit. EINTR is retried; any other
// read error ends reading with the text so far. The descriptor is closed afterwards, so a second
// call returns empty.
std::string ChildProcess::ReadOutput() {
    std::string text;
    if (output_ < 0) return text;
    char buffer[4096];
    while (true) {
        const ssize_t count = read(output_, buffer, sizeof buffer);
        if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR) break;
    }
    close(std::exchange(output_, -1));
    return text;
}

// The pid is cleared even when waitpid fails, so a second call returns -1. A child killed by
// signal 9 gives 137. The pipe is closed here as well, so read the output before waiting.
int ChildProcess::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    pid_ = -1;
    if (output_ >= 0) close(std::exchange(output_, -1));
    if (result < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void ChildProcess::Release() {
    if (output_ >= 0) close(std::exchange(output_, -1));
    // The pid is only queued here; the actual reap happens in ReapReleased at the next Spawn.
    if (pid_ > 0) {
        std::lock_guard lock(ReleasedMutex());
        Released().push_back(std::exchange(pid_, -1));
    }
}

std::string FindProgram(const std::string& name) {
    if (name.empty() || HasNul(name)) return {};
    if (name.find('/') != std::string::npos) return IsRunnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // Without PATH, this fixed list of folders is searched.
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        // An empty PATH entry (a leading, doubled or trailing colon) means the current folder. For
        // example, "/bin::/usr/bin" tries "/bin/name", then "./name", then "/usr/bin/name".
        const std::string_view folder = colon == 0 || folders.empty() ? std::string_view(".") : folders.substr(0, colon);
        std::string candidate;
        candidate.reserve(folder.size() + 1 + name.size());
        candidate.append(folder).append(1, '/').append(name);
        if (IsRunnable(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

std::uint32_t Spawn(const SpawnRequest& request, ChildProcess& child) {
    // Every start first reaps released children that have ended.
    ReapReleased();

    if (request.program.empty() || HasNul(request.program) || HasNul(request.workingFolder) ||
        std::any_of(request.arguments.begin(), request.arguments.end(), HasNul) ||
        (request.environment && std::any_of(request.environment->begin(), request.environment->end(), HasNul)))
        return ERROR_INVALID_PARAMETER;
    // The folder is checked beforehand so that a bad one yields ERROR_DIRECTORY rather than a less
    // telling spawn error.
    if (!request.workingFolder.empty()) {
        struct stat info {};
        if (stat(request.workingFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
    }

    SpawnSetup setup;
    int pipeEnds[2] = {-1, -1};
    auto closePipe = [&] {
        for (int& end : pipeEnds)
            if (end >= 0) close(std::exchange(end, -1));
    };

    switch (request.input) {
    case StdinMode::Inherit: break;
    // Standard input from /dev/null.
    case StdinMode::Null: posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0); break;
    case StdinMode::Descriptor:
        if (request.inputDescriptor < 0) return ERROR_INVALID_PARAMETER;
        // The descriptor is duplicated onto 0 in the child only; the parent's copy stays open for
        // the caller to close.
        posix_spawn_file_actions_adddup2(&setup.actions, request.inputDescriptor, 0);
        break;
    }
    switch (request.output) {
    case OutputMode::Inherit: break;
    case OutputMode::Null:
        // /dev/null is opened on 1, then 1 is duplicated onto 2; file actions run in order, so
        // both streams share that one open file.
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
        break;
    case OutputMode::Pipe:
        // O_CLOEXEC keeps the parent's ends out of other children started meanwhile. The dup2
        // copies onto 1 and 2 do not carry the flag, so this child still writes to them.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return Win32ErrorFromErrno(errno);
        posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], 1);
        posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], 2);
        break;
    }
    // Only the three standard streams (and a passed descriptor) reach the child.
    if (request.passedDescriptor >= 0) posix_spawn_file_actions_adddup2(&setup.actions, request.passedDescriptor, 3);
    // This runs after the dup onto 3, so the passed descriptor survives while the originals,
    // including both pipe ends, are closed in the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, request.passedDescriptor >= 0 ? 4 : 3);
    if (!request.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str());

    // Handlers and blocked signals of the caller (a GUI ignores SIGPIPE, for instance) are not
    // the child's business.
    sigset_t none;
    // An empty mask unblocks every signal in the child. The listed signals go back to their
    // default action, since exec keeps signals the caller ignores (such as SIGPIPE) ignored.
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session leaves the child without the caller's controlling terminal.
    if (request.detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&setup.attributes, flags);

    // With no arguments, argv is just the program; this copy outlives the spawn call, as the
    // pointers require.
    const std::vector<std::string> arguments =
        request.arguments.empty() ? std::vector<std::string>{request.program} : request.arguments;
    auto argv = Pointers(arguments);
    std::vector<char*> envp;
    if (request.environment) envp = Pointers(*request.environment);
    char* const* environment = request.environment ? envp.data() : environ;

    pid_t pid = -1;
    // A name without '/' is searched in PATH by posix_spawnp; a path is run as given.
    const bool search = request.program.find('/') == std::string::npos;
    const int error = search ? posix_spawnp(&pid, request.program.c_str(), &setup.actions, &setup.attributes,
                                            argv.data(), environment)
                             : posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes,
                                           argv.data(), environment);
    // posix_spawn returns its error number instead of setting errno; both pipe ends are closed,
    // since no child will use them.
    if (error != 0) {
        closePipe();
        return Win32ErrorFromErrno(error);
    }
    // The parent drops its write end so that ReadOutput sees end of file once the child's copies
    // close; otherwise read would wait forever.
    if (pipeEnds[1] >= 0) close(std::exchange(pipeEnds[1], -1));
    // Move assignment releases anything `child` held before taking the new pid and the read end
    // (-1 without a pipe).
    child = ChildProcess(pid, std::exchange(pipeEnds[0], -1));
    return ERROR_SUCCESS;
}

} // namespace platform
