// N tessaro-cim --computer calls in a row (the connection shared after the first) against N
// fresh ssh logins running `true`, both through one private sshd on 127.0.0.1.
//   remote_bench [--calls N]    (default 20)

#include "platform/shell/process.h"
#include "tests/support/private_sshd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Runs the command and returns its time in ms; exits the program when it fails.
double Timed(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    platform::SpawnRequest request;
    request.program = arguments.front();
    request.arguments = arguments;
    request.environment = environment;
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    const auto start = Clock::now();
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != 0) {
        std::fprintf(stderr, "cannot run %s\n", arguments.front().c_str());
        std::exit(1);
    }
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

Summary Summarise(std::vector<double> times) {
    Summary summary;
    for (double t : times) summary.total += t;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    summary.median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return summary;
}

} // namespace

int main(int argc, char** argv) {
    int calls = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--calls" && i + 1 < argc) calls = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: remote_bench [--calls N]\n");
            return 2;
        }
    }
    try {
        testing_support::PrivateSshd sshd(TESSARO_PROVIDER_BINARY);
        const auto clientEnvironment = testing_support::EnvironmentWith(sshd.ClientEnvironment());
        const std::string port = std::to_string(sshd.Port());

        std::vector<double> logins;
        for (int i = 0; i < calls; ++i) {
            logins.push_back(Timed({"ssh", "-F", sshd.ClientConfig().string(), "-o", "BatchMode=yes", "-o",
                                    "ControlPath=none", "-l", sshd.User(), "-p", port, "127.0.0.1", "true"},
                                   clientEnvironment));
        }
        std::vector<double> cimCalls;
        for (int i = 0; i < calls; ++i) {
            cimCalls.push_back(Timed({TESSARO_CIM_BINARY, "--computer", sshd.ComputerName(), "get",
                                      "Tessaro_VersionInfo=@"},
                                     clientEnvironment));
        }
        const int accepted = sshd.AcceptedLogins();
        const Summary login = Summarise(logins);
        const Summary call = Summarise(cimCalls);
        std::printf("%d ssh logins running true:          median %7.1f ms, total %8.1f ms\n", calls, login.median,
                    login.total);
        std::printf("%d tessaro-cim --computer calls:     median %7.1f ms, total %8.1f ms (first %0.1f ms)\n", calls,
                    call.median, call.total, cimCalls.front());
        std::printf("logins accepted by sshd: %d (%d for the ssh runs, %d for the calls)\n", accepted, calls,
                    accepted - calls);
        std::printf("ratio login/call: median %.1fx, total %.1fx (aim: at least 5x)\n", login.median / call.median,
                    login.total / call.total);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "remote_bench: %s\n", error.what());
        return 1;
    }
}
