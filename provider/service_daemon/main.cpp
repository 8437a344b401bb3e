// tessaro-service NAME --root ROOT
//
// The process behind the background job and replication services: it records its pid in
// ROOT/run/NAME.pid, does the service's work ("tsrojobsvc" runs the jobs, "halyxsvc" keeps the
// slave repositories in step, the others idle), and on SIGTERM, SIGINT or SIGHUP ends that work,
// removes the pid file and exits 0. SIGUSR1 asks "halyxsvc" to look for slaves now. The provider
// starts it in a session of its own, so it outlives the provider like a system service does.

#include "provider/service_daemon/halyx_service.h"
#include "provider/service_daemon/job_service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

bool IsServiceName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[2]) != "--root" || !IsServiceName(argv[1]) || argv[3][0] != '/') {
        std::fprintf(stderr, "usage: tessaro-service NAME --root ABSOLUTE-ROOT\n");
        return kExitUsage;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    const std::string pidFile = std::string(argv[3]) + "/run/" + argv[1] + ".pid";
    const std::string temporary = pidFile + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "tessaro-service: %s: %s\n", temporary.c_str(), std::strerror(errno));
        return kExitFailure;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), pidFile.c_str()) != 0) {
        std::fprintf(stderr, "tessaro-service: cannot write %s\n", pidFile.c_str());
        ::unlink(temporary.c_str());
        return kExitFailure;
    }

    provider::service::StopSignal stop;
    provider::service::RescanRequest rescan;
    std::thread waiter([&] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0) continue;
            if (received != SIGUSR1) break;
            {
                std::lock_guard lock(stop.mutex);
                rescan.requested = true;
            }
            stop.changed.notify_all();
        }
        {
            std::lock_guard lock(stop.mutex);
            stop.stop = true;
        }
        stop.changed.notify_all();
    });
    int exitCode = 0;
    if (std::string_view(argv[1]) == "tsrojobsvc") {
        exitCode = provider::service::RunJobService(argv[3], stop);
        // A service that could not work still answers the stop signal before it ends.
        if (exitCode != 0) ::kill(::getpid(), SIGTERM);
    } else if (std::string_view(argv[1]) == "halyxsvc") {
        exitCode = provider::service::RunHalyxService(argv[3], stop, rescan);
        if (exitCode != 0) ::kill(::getpid(), SIGTERM);
    }
    waiter.join();
    ::unlink(pidFile.c_str());
    return exitCode;
}
