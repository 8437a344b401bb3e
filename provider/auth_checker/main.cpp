// tessaro-authcheck --root ROOT [--socket PATH] [--allow-uid UID]... [--pam-service NAME]
//                   [--refresh-seconds N]
//
// Checks system account passwords for the web server, whose workers cannot: it listens on a
// Unix socket (default ROOT/run/auth/checker.sock), admits only root, its own user and the
// accounts given with --allow-uid (uid or name: the web server's workers), and answers each request as
// protocol.h describes. Every decision that refuses, and every login, is logged with its
// reason in ROOT/logs/auth.log; passwords never are. Every N seconds (default 30; 0: never)
// it rewrites the authorization file when the members of the Unix groups in it changed.
// System accounts are refused unless the root's registry allows them
// (AllowSystemAccountLogins, read on every request).
// Records its pid in ROOT/run/authcheck.pid; SIGTERM, SIGINT or SIGHUP end it.

#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "provider/auth/account_store.h"
#include "provider/auth/group_refresher.h"
#include "provider/auth_checker/account_checker.h"
#include "provider/auth_checker/protocol.h"
#include "provider/core/database.h"
#include "provider/core/install.h"
#include "provider/core/log.h"
#include "provider/services/auth_checker_service.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Exit status 2 answers a bad command line (Usage, or an invalid --pam-child service); 1 answers a
// failure to start.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
// The number of connections answered at once; Serve answers any further one with "ERR busy"
// instead of starting a thread.
constexpr int kMaxConnections = 32;

// The parsed command line. Checker gets a copy, while RefreshGroups reads main's own instance by
// reference for as long as its thread runs.
struct Options {
    fs::path root;
    fs::path socket;
    std::set<uid_t> allowed;
    authcheck::CheckerOptions checker;
    // Seconds between group refreshes, 0 to 3600; 0 starts no refresher thread.
    int refreshSeconds = 30;
};

int Usage() {
    std::fprintf(stderr, "usage: tessaro-authcheck --root ABSOLUTE-ROOT [--socket PATH] [--allow-uid UID|NAME]... "
                         "[--pam-service NAME] [--refresh-seconds N]\n");
    return kExitUsage;
}

// Accepts only a plain decimal within [low, high]. The first character must be a digit, so "-1",
// "+5" and " 5" fail. *end must be the terminator, so "12x" fails. "007" passes as 7, and errno
// catches values beyond long.
bool ParseNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return text[0] >= '0' && text[0] <= '9' && errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Allows letters, digits, '-', '_' and '.', up to 64 characters, not starting with a dot. A name
// such as ".." or one holding '/' is therefore refused, both for --pam-service and as the argument
// of --pam-child.
bool IsServiceName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    }
    return name[0] != '.';
}

// Writes the pid to FILE.new and renames it over FILE, so a reader sees either the old file or the
// complete new one. O_NOFOLLOW refuses a symbolic link at the temporary name, and any failure
// removes the temporary. Under main's umask the file is created 0600, not 0644.
bool WritePidFile(const fs::path& file) {
    const std::string temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The socket's folder belongs to this process's user and nobody else may change it; a stale
// socket of an earlier run is replaced.
int Listen(const fs::path& socket, std::string& error) {
    const fs::path folder = socket.parent_path();
    // mkdir yields 0700 under the 077 umask, so the wider mode comes from chmod. An existing
    // folder is left as it is and judged by the lstat check below.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0755);  // others reach the socket; the peer check decides
    } else if (errno != EEXIST) {
        error = folder.string() + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    // lstat, not stat: a symbolic link in place of the folder fails S_ISDIR and is refused.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH))) {
        error = folder.string() + " is not a folder of this user that only it may change";
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path bytes is
    // already too long.
    if (socket.string().size() >= sizeof address.sun_path) {
        error = socket.string() + ": the path is too long for a socket";
        return -1;
    }
    std::strcpy(address.sun_path, socket.c_str());
    // Only a socket is removed; any other file at the path stays there and makes bind fail.
    if (::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket file is made 0666 explicitly, since under the umask it would be 0600 and the web
    // server's workers could not connect. Who is served is decided by SO_PEERCRED in Serve.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
        error = socket.string() + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

class Checker {
public:
    Checker(Options options, provider::Log& log)
        : options_(std::move(options)), log_(log), checker_(options_.checker) {}

    // Accepts until stop is set. The signal thread sets stop and then shuts the listener down,
    // which makes accept4 fail so the loop sees stop. Each admitted connection gets a detached
    // thread that answers it and closes it.
    void Serve(int listener, const std::atomic<bool>& stop) {
        while (!stop.load()) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (stop.load()) break;
                // Other errors, such as running out of descriptors, would repeat at once, so the
                // loop pauses 100 ms instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            ucred peer{};
            socklen_t length = sizeof peer;
            // SO_PEERCRED gives the uid and pid the kernel recorded for the connecting process. If
            // the query fails, the || short-circuits and the connection is refused.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !Admitted(peer.uid)) {
                log_.Write("refused a connection of uid " + std::to_string(peer.uid) + " (pid " +
                           std::to_string(peer.pid) + "): only the web server may ask");
                authcheck::WriteAnswer(fd, "ERR not allowed\n");
                ::close(fd);
                continue;
            }
            // fetch_add returns the count before this connection. With 32 already active, the 33rd
            // sees 32, undoes its increment and is told "ERR busy".
            if (active_.fetch_add(1) >= kMaxConnections) {
                active_.fetch_sub(1);
                authcheck::WriteAnswer(fd, "ERR busy\n");
                ::close(fd);
                continue;
            }
            std::thread([this, fd, uid = peer.uid] {
                Answer(fd, uid);
                ::close(fd);
                // fetch_sub returns the count before the decrement, so 1 means this was the last
                // active answer and the wait at the end of Serve may end.
                if (active_.fetch_sub(1) == 1) idle_.notify_all();
            }).detach();
        }
        std::unique_lock lock(idleMutex_);
        // Gives running answers up to 20 seconds to finish before Serve returns and the Checker
        // goes out of scope in main.
        idle_.wait_for(lock, std::chrono::seconds(20), [&] { return active_.load() == 0; });
    }

private:
    // Admits root, this process's own user and the --allow-uid accounts.
    bool Admitted(uid_t uid) const { return uid == 0 || uid == ::geteuid() || options_.allowed.contains(uid); }

    void Answer(int fd, uid_t uid) {
        // Five seconds bound each recv and send on the connection, so a client that stalls
        // mid-request makes ReadRequest fail instead of holding the thread.
        const timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::string error;
        std::optional<authcheck::Request> request = authcheck::ReadRequest(fd, error);
        if (!request) {
            log_.Write("malformed request of uid " + std::to_string(uid) + ": " + error);
            authcheck::WriteAnswer(fd, "ERR malformed request\n");
            return;
        }
        authcheck::Verdict verdict;
        // An exception leaves verdict at its defaults: not granted, with Refusal::Failed. The
        // client is then told "NO check failed", and for a check the log gets the exception text
        // as detail.
        try {
            verdict = checker_.Decide(*request);
        } catch (const std::exception& e) {
            verdict.detail = e.what();
        }
        const bool check = request->kind == authcheck::Kind::Check;
        // The password is wiped as soon as the decision is made, before any log or answer string
        // is built.
        authcheck::Wipe(request->password);
        // The user name is escaped for the log; the peer is already limited to printable ASCII by
        // ReadRequest.
        const std::string who = "user '" + provider::Log::Escape(request->user) + "'" +
                                (request->peer.empty() ? "" : " from " + request->peer);
        if (verdict.granted) {
            // Only checks log a grant; a granted token request is answered without a log line.
            if (check) log_.Write(who + ": password accepted");
            authcheck::WriteAnswer(fd, "OK " + verdict.token + "\n");
            return;
        }
        const std::string reason = authcheck::RefusalText(verdict.refusal);
        // Token requests only look up a remembered verdict; the module asks for a check next,
        // which is logged.
        if (check) {
            log_.Write(who + ": refused: " + reason +
                       (verdict.detail.empty() ? "" : " (" + provider::Log::Escape(verdict.detail) + ")"));
        }
        authcheck::WriteAnswer(fd, "NO " + reason + "\n");
    }

    Options options_;
    provider::Log& log_;
    authcheck::AccountChecker checker_;
    std::atomic<int> active_{0};
    std::mutex idleMutex_;
    std::condition_variable idle_;
};

// Runs on its own thread only while refreshSeconds > 0. The mutex is held except while waiting, so
// the signal thread sets stop between rounds. Its notify then ends the wait at once rather than
// after the full interval.
void RefreshGroups(const Options& options, provider::Log& log, std::mutex& mutex, std::condition_variable& wake,
                   const std::atomic<bool>& stop) {
    const provider::RootLayout layout = provider::Layout(options.root);
    std::unique_ptr<provider::Database> db;
    std::string lastError;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, std::chrono::seconds(options.refreshSeconds), [&] { return stop.load(); })) {
        try {
            // The database is opened lazily and reset on any error, so the next round opens it
            // afresh.
            if (!db) db = provider::Database::Open(layout.database, false);
            if (provider::auth::RefreshUnixGroups(*db, provider::auth::ConfFolder(options.root))) {
                log.Write("the members of Unix groups changed; the authorization file was written again");
            }
            lastError.clear();
        } catch (const std::exception& e) {
            // The same error is logged once, and again only after it changes or a round succeeds
            // in between.
            if (lastError != e.what()) log.Write(std::string("cannot refresh the Unix groups: ") + e.what());
            lastError = e.what();
            db.reset();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // The PAM child is this program run again with --pam-child SERVICE. It is matched before
    // anything else, so it skips option parsing and every setup step below.
    if (argc == 3 && std::string_view(argv[1]) == "--pam-child") {
        return IsServiceName(argv[2]) ? authcheck::PamChildMain(argv[2]) : kExitUsage;
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long number = 0;
        if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (arg == "--socket" && hasValue) {
            options.socket = argv[++i];
        } else if (arg == "--allow-uid" && hasValue) {
            // A number, or the name of an account (as a service unit would give it).
            if (ParseNumber(argv[i + 1], 0, 0x7fffffff, number)) {
                options.allowed.insert(static_cast<uid_t>(number));
            } else if (const passwd* account = ::getpwnam(argv[i + 1])) {
                options.allowed.insert(account->pw_uid);
            } else {
                return Usage();
            }
            ++i;
        } else if (arg == "--pam-service" && hasValue && IsServiceName(argv[i + 1])) {
            options.checker.pamService = argv[++i];
        } else if (arg == "--refresh-seconds" && hasValue && ParseNumber(argv[i + 1], 0, 3600, number)) {
            options.refreshSeconds = static_cast<int>(number);
            ++i;
        } else {
            return Usage();
        }
    }
    if (!options.root.is_absolute()) return Usage();
    // The default is ROOT/run/auth/checker.sock; a socket path given on the command line must be
    // absolute as well.
    if (options.socket.empty()) options.socket = options.root / "run" / "auth" / "checker.sock";
    if (!options.socket.is_absolute()) return Usage();
    options.checker.uidMin = authcheck::FirstRegularUid();
    // The registry of the root lives under it.
    ::setenv("TESSARO_ROOT", options.root.c_str(), 1);
    // Runs on every decision. Any failure to open the key or read the value answers false, so
    // system accounts are refused unless the value exists and is nonzero.
    options.checker.allowSystemAccounts = [] {
        namespace registry = platform::registry;
        registry::Key key;
        std::uint32_t value = 0;
        return registry::Key::Open(registry::Hive::LocalMachine, provider::kServerConfigurationKey,
                                   registry::Access::Read, key) == ERROR_SUCCESS &&
               key.GetDword(provider::kAllowSystemAccountLoginsValue, value) == ERROR_SUCCESS && value != 0;
    };
    std::error_code error;
    // The path of this program, used to run it again as the PAM child.
    options.checker.program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "tessaro-authcheck: cannot find its own program: %s\n", error.message().c_str());
        return kExitFailure;
    }

    // The stop signals are blocked before any thread starts, so every thread inherits the mask and
    // the signals arrive only through sigwait in the waiter thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // SIGPIPE is then ignored, so a write to a closed pipe or socket fails with an error instead
    // of ending the process. umask 077 keeps every file created from here private unless chmod
    // widens it.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(077);

    const provider::RootLayout layout = provider::Layout(options.root);
    provider::Log log(layout.logFile.parent_path() / "auth.log");
    std::string listenError;
    // The socket is bound before the pid file is written, so a pid file appears only for a checker
    // that is listening.
    const int listener = Listen(options.socket, listenError);
    if (listener < 0) {
        std::fprintf(stderr, "tessaro-authcheck: %s\n", listenError.c_str());
        log.Write("cannot listen: " + listenError);
        return kExitFailure;
    }
    const fs::path pidFile = layout.runFolder / "authcheck.pid";
    if (!WritePidFile(pidFile)) {
        std::fprintf(stderr, "tessaro-authcheck: cannot write %s\n", pidFile.c_str());
        return kExitFailure;
    }
    log.Write("listening on " + options.socket.string() + " (PAM service '" + options.checker.pamService +
              "', first regular uid " + std::to_string(options.checker.uidMin) + ")");

    std::atomic<bool> stop{false};
    std::mutex refreshMutex;
    std::condition_variable refreshWake;
    // sigwait is retried until it takes one of the three signals. stop is set under refreshMutex,
    // so the refresher cannot miss the notify between testing stop and waiting. shutdown then
    // wakes accept4 in Serve.
    std::thread waiter([&] {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        {
            std::lock_guard lock(refreshMutex);
            stop.store(true);
        }
        refreshWake.notify_all();
        ::shutdown(listener, SHUT_RDWR);
    });
    std::thread refresher;
    if (options.refreshSeconds > 0) {
        refresher = std::thread([&] { RefreshGroups(options, log, refreshMutex, refreshWake, stop); });
    }
    try {
        // Checker gets its own copy of the options; the refresher keeps reading options by
        // reference, and that instance lives until main returns.
        Checker checker(options, log);
        checker.Serve(listener, stop);
    } catch (const std::exception& e) {
        // If Serve throws, SIGTERM is sent to this process so the waiter's sigwait returns and
        // sets stop, letting both joins below finish.
        log.Write(std::string("stopped: ") + e.what());
        std::fprintf(stderr, "tessaro-authcheck: %s\n", e.what());
        ::kill(::getpid(), SIGTERM);
    }
    // Cleanup runs only after both threads end: the listener is closed, and the socket and pid
    // file are removed.
    waiter.join();
    if (refresher.joinable()) refresher.join();
    ::close(listener);
    ::unlink(options.socket.c_str());
    ::unlink(pidFile.c_str());
    log.Write("stopped");
    return 0;
}
