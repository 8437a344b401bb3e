// N tessaro-cim --computer calls in a row (the connection shared after the first) against N
// fresh ssh logins running `true`, both through one private sshd on 127.0.0.1. The login's root
// has its daemon running, as a real server has, so the calls' --stdio relays to it; with
// --no-daemon each call's --stdio opens the root itself. For scale it also times N `ssh true`
// sessions on the shared connection (a round trip, no login).
//   remote_bench [--calls N] [--no-daemon]    (default 20 calls)

#include "platform/shell/process.h"
#include "tests/support/private_sshd.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds, so short runs do not round to zero.
double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Runs the command and returns its time in ms; exits the program when it fails.
double Timed(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    platform::SpawnRequest request;
    request.program = arguments.front();
    request.arguments = arguments;
    request.environment = environment;
    request.input = platform::StdinMode::Null;
    // The output is piped so that a failure can print what the command said.
    request.output = platform::OutputMode::Pipe;
    // The clock starts before the spawn, so the time includes process creation, reading the output
    // and waiting.
    const auto start = Clock::now();
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != 0) {
        std::fprintf(stderr, "cannot run %s\n", arguments.front().c_str());
        std::exit(1);
    }
    // The output is read to its end before Wait, so a child that writes a lot cannot stall on a
    // full pipe while this waits for it.
    const std::string output = child.ReadOutput();
    const int status = child.Wait();
    const double elapsed = Milliseconds(Clock::now() - start);
    if (status != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", arguments.front().c_str(), status, output.c_str());
        std::exit(1);
    }
    return elapsed;
}

struct Summary {
    double median = 0;
    double total = 0;
};

// `times` is taken by value, so the sort leaves the caller's order intact and cimCalls.front()
// below is still the first call. It is never empty because `calls` is at least 1.
Summary Summarise(std::vector<double> times) {
    Summary summary;
    for (double t : times) summary.total += t;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    // Example: for {5, 1, 3} the median is 3; for {4, 1, 3, 2} it is (2 + 3) / 2 = 2.5.
    summary.median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return summary;
}

// How often a provider opened the root (each start logs "provider VERSION serving ROOT").
std::size_t RootOpenings(const std::filesystem::path& root) {
    std::ifstream in(root / "logs" / "provider.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    std::size_t count = 0;
    // A missing log reads as empty and counts 0. Each search starts one past the last match.
    for (std::size_t at = log.find(" serving "); at != std::string::npos; at = log.find(" serving ", at + 1)) ++count;
    return count;
}

bool Answers(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size − 1 bytes are copied, so the path stays
    // terminated; a longer path is cut short.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The root's daemon (test mode, so that it starts none of the server's services), stopped by
// pid when the object ends.
class Daemon {
public:
    explicit Daemon(const std::filesystem::path& root) {
        platform::SpawnRequest request;
        request.program = TESSARO_PROVIDER_BINARY;
        request.arguments = {TESSARO_PROVIDER_BINARY, "--root", root.string()};
        request.environment = testing_support::EnvironmentWith({"TESSARO_PROVIDER_TEST=1"});
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        if (platform::Spawn(request, child_) != 0) throw std::runtime_error("cannot start the daemon");
        // Polls for up to 500 × 10 ms, about 5 s.
        for (int i = 0; i < 500 && !Answers(root / "run" / "provider.sock"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The loop can also end by running out of tries, so the socket is tested once more before
        // giving up.
        if (!Answers(root / "run" / "provider.sock")) throw std::runtime_error("the daemon did not start");
    }
    // The std::optional holding this ends at the close of main's try block, after the sessions, or
    // during unwinding when something throws.
    ~Daemon() {
        ::kill(child_.pid(), SIGTERM);
        child_.Wait();
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

private:
    platform::ChildProcess child_;
};

} // namespace

int main(int argc, char** argv) {
    int calls = 20;
    bool daemon = true;
    for (int i = 1; i < argc; ++i) {
        // A non-numeric count reads as 0 and is raised to 1. "--calls" with no value after it
        // falls through to the usage message.
        if (std::string(argv[i]) == "--calls" && i + 1 < argc) calls = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--no-daemon") daemon = false;
        else {
            std::fprintf(stderr, "usage: remote_bench [--calls N] [--no-daemon]\n");
            return 2;
        }
    }
    try {
        testing_support::PrivateSshd sshd(TESSARO_PROVIDER_BINARY);
        const auto clientEnvironment = testing_support::EnvironmentWith(sshd.ClientEnvironment());
        const std::string port = std::to_string(sshd.Port());

        std::vector<double> logins;
        for (int i = 0; i < calls; ++i) {
            // ControlPath=none forbids connection sharing, so each of these runs a full login.
            logins.push_back(Timed({"ssh", "-F", sshd.ClientConfig().string(), "-o", "BatchMode=yes", "-o",
                                    "ControlPath=none", "-l", sshd.User(), "-p", port, "127.0.0.1", "true"},
                                   clientEnvironment));
        }
        std::optional<Daemon> running;
        // The daemon starts only after the plain logins, so those are timed without it.
        if (daemon) running.emplace(sshd.LoginRoot());
        // Only the openings made during the calls are counted, by taking the difference from the
        // log's earlier count.
        const std::size_t openingsBefore = RootOpenings(sshd.LoginRoot());
        std::vector<double> cimCalls;
        for (int i = 0; i < calls; ++i) {
            cimCalls.push_back(Timed({TESSARO_CIM_BINARY, "--computer", sshd.ComputerName(), "get",
                                      "Tessaro_VersionInfo=@"},
                                     clientEnvironment));
        }
        const std::size_t openings = RootOpenings(sshd.LoginRoot()) - openingsBefore;
        // The calls left their shared connection behind: `ssh true` sessions on it.
        std::vector<double> sessions;
        for (int i = 0; i < calls; ++i) {
            // With ControlMaster=auto, ssh reuses a master socket at this ControlPath when one
            // exists; otherwise the session becomes the master itself.
            sessions.push_back(Timed({"ssh", "-F", sshd.ClientConfig().string(), "-o", "BatchMode=yes", "-o",
                                      "ControlMaster=auto", "-o",
                                      "ControlPath=" + (sshd.RuntimeFolder() / "tessaro-ssh" / "%C").string(), "-l",
                                      sshd.User(), "-p", port, "127.0.0.1", "true"},
                                     clientEnvironment));
        }
        // The plain logins account for `calls` of these; the rest went to the calls and the
        // sessions.
        const int accepted = sshd.AcceptedLogins();
        const Summary login = Summarise(logins);
        const Summary call = Summarise(cimCalls);
        std::printf("%d ssh logins running true:          median %7.1f ms, total %8.1f ms\n", calls, login.median,
                    login.total);
        std::printf("%d tessaro-cim --computer calls:     median %7.1f ms, total %8.1f ms (first %0.1f ms)\n", calls,
                    call.median, call.total, cimCalls.front());
        const Summary session = Summarise(sessions);
        std::printf("%d ssh true on the shared connection: median %7.1f ms, total %8.1f ms\n", calls, session.median,
                    session.total);
        std::printf("logins accepted by sshd: %d (%d for the ssh runs, %d for the calls and sessions)\n", accepted,
                    calls, accepted - calls);
        std::printf("daemon running: %s; calls relayed to it: %zu of %d (the others opened the root)\n",
                    daemon ? "yes" : "no", openings > std::size_t(calls) ? 0 : calls - openings, calls);
        // Both ratios are plain login time over call time, so values above 1 mean the calls were
        // faster.
        std::printf("ratio login/call: median %.1fx, total %.1fx (aim: at least 5x)\n", login.median / call.median,
                    login.total / call.total);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "remote_bench: %s\n", error.what());
        return 1;
    }
}
