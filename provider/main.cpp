// tessaro-provider: the management provider daemon.
//
//   tessaro-provider [--root DIR]            serve the root on DIR/run/provider.sock until SIGTERM
//                                            (installing the root first when it is new)
//   tessaro-provider [--root DIR] --stdio    serve one connection on standard input and output
//                                            (what a remote connection runs through ssh); when
//                                            a daemon serves the root, relay to it instead
//   tessaro-provider [--root DIR] --install  install the root and exit
//   tessaro-provider [--root DIR] --prepare-service NAME
//                                            ready an installed root for a start of the service
//                                            NAME by the system's service manager and exit
//
// Started by systemd's socket unit, the daemon serves the socket it is handed; otherwise it
// makes DIR/run/provider.sock itself. A daemon running as root opens the socket to every local
// user (DIR and DIR/run 0755, socket 0666) and decides per caller who may administer; any other
// daemon keeps DIR/run (0700) and the socket (0600) to its own user.
//
// The socket server serves at most --max-connections N connections at once (default 64), at
// most --max-connections-per-user N of them (default 16) from one user; further ones are
// refused at once with WBEM_E_SERVER_TOO_BUSY.
//
// The root is DIR, else $TESSARO_ROOT, else the per-user default. TESSARO_PROVIDER_TEST=1
// adds the test-only classes. Exit status: 0 done, 1 failure, 2 bad usage, 3 another daemon
// serves the root already.

#include "platform/base/system_root.h"
#include "platform/wmi/wire_frame.h"
#include "platform/wmi/wire_protocol.h"
#include "provider/core/provider.h"
#include "provider/services/service_control.h"
#include "provider/services/service_manager.h"
#include "provider/services/service_names.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRunning = 3;

// A refused connection stays open this long, so that the peer can still send its hello and
// read the refusal; at most so many refused connections wait like that at once.
constexpr auto kRefusalLinger = std::chrono::seconds(2);
constexpr std::size_t kMaxLingering = 64;

struct ConnectionLimits {
    std::size_t total = 64;
    std::size_t perUser = 16;
};

void Usage() {
    std::fprintf(stderr, "usage: tessaro-provider [--root DIR] [--stdio | --install]\n"
                         "                        [--max-connections N] [--max-connections-per-user N]\n"
                         "       tessaro-provider [--root DIR] --prepare-service NAME\n");
}

std::optional<std::size_t> Count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value == 0 || value > 1000000) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

// Blocks the stop signals in every thread (threads inherit the mask) and returns a descriptor
// that becomes readable when one arrives.
int StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Waits until `stop` or `done` is readable; true when it was a signal.
bool WaitForStop(int stop, int done) {
    pollfd fds[2] = {{stop, POLLIN, 0}, {done, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    return fds[0].revents != 0;
}

int ServeStdio(provider::Provider& server, int stop) {
    // The protocol owns the original standard output; stray writes go to standard error.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) return kExitFailure;
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::close(null);
    }
    ::dup2(2, 1);

    const int done = ::eventfd(0, EFD_CLOEXEC);
    std::thread watcher([&] {
        if (WaitForStop(stop, done)) server.Shutdown();
    });
    server.Serve(std::make_unique<platform::wmi::FdTransport>(in, out), ::getuid());
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(done, &one, sizeof one);
    watcher.join();
    ::close(done);
    return 0;
}

// The daemon already serving `root`, connected, or -1. Only a daemon of this user or of the
// superuser (or the service manager holding its socket) counts: a socket that another account
// put in the run folder is not handed this login's calls. A socket left by a dead daemon refuses.
int ConnectRunningDaemon(const fs::path& root) {
    const std::string socketPath = (root / "run" / "provider.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || (peer.uid != 0 && peer.uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Pumps bytes between standard input/output and the daemon until the daemon ends the
// connection or standard output is gone. The end of standard input is passed on as the end of
// what the daemon reads, and its last replies are still delivered.
int Relay(int daemon) {
    std::signal(SIGPIPE, SIG_IGN);
    char buffer[65536];
    bool inputOpen = true;
    for (;;) {
        pollfd fds[2] = {{daemon, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t got = ::read(daemon, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || !WriteAll(1, buffer, static_cast<std::size_t>(got))) break;
        }
        if (inputOpen && fds[1].revents != 0) {
            const ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                inputOpen = false;
                ::shutdown(daemon, SHUT_WR);
            } else if (!WriteAll(daemon, buffer, static_cast<std::size_t>(got))) {
                break;
            }
        }
    }
    ::close(daemon);
    return 0;
}

// Whether the socket is open to every local user (see the top of this file).
bool SharedSocket() { return ::geteuid() == 0; }

// Gives a root-owned folder `mode`, through a descriptor so that no link is followed.
void SetFolderMode(const fs::path& folder, mode_t mode) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) ::fchmod(fd, mode);
    ::close(fd);
}

// Readies the folders on the way to the socket: open to every local user for a root daemon
// (and a root installation, so that a socket unit's callers reach the socket before the first
// daemon ran), owner-only otherwise.
void PrepareSocketFolders(const provider::RootLayout& layout) {
    if (SharedSocket()) {
        SetFolderMode(layout.root, 0755);
        SetFolderMode(layout.runFolder, 0755);
    } else {
        ::chmod(layout.runFolder.c_str(), 0700);
    }
}

int Listen(const fs::path& socketPath) {
    const std::string path = socketPath.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::chmod(path.c_str(), SharedSocket() ? 0666 : 0600) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The listening socket systemd's socket unit hands over for `socketPath`, or -1 when the daemon
// was not started that way. A handed-over descriptor for another address is an error (-2).
int ListenerFromSystemd(const fs::path& socketPath) {
    const int count = ::sd_listen_fds(1);
    if (count <= 0) return -1;
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        if (::sd_is_socket_unix(fd, SOCK_STREAM, 1, socketPath.c_str(), 0) > 0) {
            for (int other = SD_LISTEN_FDS_START; other < SD_LISTEN_FDS_START + count; ++other) {
                if (other != fd) ::close(other);
            }
            return fd;
        }
    }
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) ::close(fd);
    return -2;
}

struct ConnectionThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    uid_t peer;
};

// Refused connections: told why, then kept open briefly (see kRefusalLinger).
class Refusals {
public:
    void Refuse(int fd, const std::string& message) {
        const auto frame = platform::wmi::wire::EncodeFrame(
            {{"type", platform::wmi::wire::kRefused},
             {"hresult", platform::wmi::wire::HResultToJson(WBEM_E_SERVER_TOO_BUSY)},
             {"message", message}});
        // A fresh connection has room for a small frame; never wait for a peer that reads nothing.
        [[maybe_unused]] const auto sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        if (lingering_.size() >= kMaxLingering) {
            ::close(fd);
            return;
        }
        lingering_.push_back({fd, std::chrono::steady_clock::now() + kRefusalLinger});
    }

    /// Adds a poll entry per lingering connection.
    void Watch(std::vector<pollfd>& fds) const {
        for (const auto& entry : lingering_) fds.push_back({entry.fd, POLLIN, 0});
    }
    /// Milliseconds until the next one is due to close, -1 when none waits.
    int NextTimeout() const {
        if (lingering_.empty()) return -1;
        auto next = lingering_.front().until;
        for (const auto& entry : lingering_) next = std::min(next, entry.until);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count()));
    }
    /// Drains what the peers sent and closes those that ended or whose time is up; `fds` holds
    /// the entries Watch added, in order.
    void Update(const pollfd* fds) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<Entry> kept;
        for (std::size_t i = 0; i < lingering_.size(); ++i) {
            bool ended = now >= lingering_[i].until;
            if (!ended && fds[i].revents != 0) {
                char scratch[4096];
                const ssize_t count = ::recv(lingering_[i].fd, scratch, sizeof scratch, MSG_DONTWAIT);
                ended = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (ended) {
                ::close(lingering_[i].fd);
            } else {
                kept.push_back(lingering_[i]);
            }
        }
        lingering_ = std::move(kept);
    }
    ~Refusals() {
        for (const auto& entry : lingering_) ::close(entry.fd);
    }

private:
    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Entry> lingering_;
};

// Why a new connection of `peer` must be refused, or nothing.
std::optional<std::string> OverLimit(const std::list<ConnectionThread>& connections, uid_t peer,
                                     const ConnectionLimits& limits) {
    if (connections.size() >= limits.total) {
        return "The provider serves " + std::to_string(limits.total) +
               " connections already, the most it serves at once. Try again later.";
    }
    std::size_t own = 0;
    for (const auto& connection : connections) own += connection.peer == peer ? 1 : 0;
    if (own >= limits.perUser) {
        return "This user has " + std::to_string(limits.perUser) +
               " connections to the provider already, the most one user may have at once. Close one and try again.";
    }
    return std::nullopt;
}

int ServeSocket(provider::Provider& server, int stop, const ConnectionLimits& limits) {
    const provider::RootLayout& layout = server.Layout();
    PrepareSocketFolders(layout);
    const int lock = ::open(layout.lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "tessaro-provider: another provider serves %s already\n", layout.root.c_str());
        return kExitRunning;
    }
    int listener = ListenerFromSystemd(layout.socket);
    const bool activated = listener >= 0;
    if (listener == -2) {
        const std::string message = "the sockets handed over by systemd are not " + layout.socket.string();
        server.Logger().Write(message);
        std::fprintf(stderr, "tessaro-provider: %s\n", message.c_str());
        return kExitFailure;
    }
    if (!activated) listener = Listen(layout.socket);
    if (listener < 0) {
        const std::string message = std::strerror(errno);
        server.Logger().Write("cannot listen on " + layout.socket.string() + ": " + message);
        std::fprintf(stderr, "tessaro-provider: cannot listen on %s: %s\n", layout.socket.c_str(), message.c_str());
        return kExitFailure;
    }
    if (FILE* pid = std::fopen(layout.pidFile.c_str(), "w")) {
        std::fprintf(pid, "%ld\n", static_cast<long>(::getpid()));
        std::fclose(pid);
    }
    server.Logger().Write((activated ? "serving the socket handed over by systemd, " : "listening on ") +
                          layout.socket.string());
    ::sd_notify(0, "READY=1");

    std::list<ConnectionThread> connections;
    Refusals refusals;
    while (true) {
        std::vector<pollfd> fds = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
        refusals.Watch(fds);
        if (::poll(fds.data(), fds.size(), refusals.NextTimeout()) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        refusals.Update(fds.data() + 2);
        if (fds[0].revents == 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
            server.Logger().Write("a connection without peer credentials was closed");
            ::close(fd);
            continue;
        }
        const uid_t peer = credentials.uid;
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        if (const auto refusal = OverLimit(connections, peer, limits)) {
            server.Logger().Write("connection of uid=" + std::to_string(peer) + " refused: " + *refusal);
            refusals.Refuse(fd, *refusal);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([&server, fd, peer, done] {
                try {
                    server.ServeSocket(fd, peer);
                } catch (const std::exception& failure) {
                    server.Logger().Write(std::string("connection failed: ") + failure.what());
                }
                done->store(true);
            });
            connections.push_back({std::move(thread), done, peer});
        } catch (const std::system_error&) {
            ::close(fd);
        }
    }

    ::sd_notify(0, "STOPPING=1");
    ::close(listener);
    // The socket unit owns a socket it handed over: it stays, and the next connection starts a
    // new daemon.
    if (!activated) ::unlink(layout.socket.c_str());
    ::unlink(layout.pidFile.c_str());
    server.Shutdown();
    for (auto& connection : connections) connection.thread.join();
    ::close(lock);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> root;
    bool stdio = false;
    bool install = false;
    std::optional<std::string> prepare;
    ConnectionLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if ((argument == "--max-connections" || argument == "--max-connections-per-user") && i + 1 < argc) {
            const auto count = Count(argv[++i]);
            if (!count) {
                Usage();
                return kExitUsage;
            }
            (argument == "--max-connections" ? limits.total : limits.perUser) = *count;
        } else if (argument == "--stdio") {
            stdio = true;
        } else if (argument == "--install") {
            install = true;
        } else if (argument == "--prepare-service" && i + 1 < argc) {
            prepare = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (int(stdio) + int(install) + int(prepare.has_value()) > 1 ||
        (prepare && !provider::FindService(*prepare))) {
        Usage();
        return kExitUsage;
    }
    std::error_code error;
    const fs::path systemRoot = fs::absolute(root ? *root : platform::SystemRoot(), error);
    if (error || systemRoot.empty()) {
        std::fprintf(stderr, "tessaro-provider: invalid root\n");
        return kExitUsage;
    }
    // A remote login whose root has a daemon running is served by it: the calls meet the
    // daemon's state and nothing heavy is opened here.
    if (stdio) {
        if (const int daemon = ConnectRunningDaemon(systemRoot); daemon >= 0) return Relay(daemon);
    }

    const int stop = StopSignals();
    const char* testFlag = std::getenv("TESSARO_PROVIDER_TEST");
    try {
        provider::ProviderOptions options;
        options.root = systemRoot;
        options.testMode = testFlag && std::string(testFlag) == "1";
        // A remote connection only serves a root that was installed on that computer.
        options.installIfNew = !stdio && !prepare;
        provider::Provider server(options);
        if (install) {
            PrepareSocketFolders(server.Layout());
            std::fprintf(stderr, "tessaro-provider: %s is installed\n", systemRoot.c_str());
            return 0;
        }
        if (prepare) {
            if (!server.Context()) {
                std::fprintf(stderr, "tessaro-provider: %s is not installed\n", systemRoot.c_str());
                return kExitFailure;
            }
            provider::PrepareServiceStart(*server.Context(), *provider::FindService(*prepare));
            return 0;
        }
        // Services with automatic start come up with the daemon (not in test mode, whose daemons
        // come and go with the tests).
        if (!stdio && !options.testMode && server.Context()) provider::StartAutomaticServices(*server.Context());
        return stdio ? ServeStdio(server, stop) : ServeSocket(server, stop, limits);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tessaro-provider: %s\n", failure.what());
        if (const auto* detailed = dynamic_cast<const provider::ProviderError*>(&failure); detailed &&
                                                                                       !detailed->Details().empty()) {
            std::fprintf(stderr, "  %s\n", detailed->Details().c_str());
        }
        return kExitFailure;
    }
}
