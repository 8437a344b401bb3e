#pragma once

// What the benchmarks over the provider daemon share: the daemon on a root of its own, and a
// reporter that keeps each benchmark's time (the median, with repetitions) for the ratios they
// print.

#include "manager/client/exception.h"
#include "platform/wmi/transport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench_support {

/// Starts `program --root root` and waits until its socket answers. Returns its process id.
inline pid_t StartProviderDaemon(const char* program, const std::filesystem::path& root) {
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        ::execl(program, program, "--root", root.c_str(), nullptr);
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int error = 0;
    while (!platform::wmi::ConnectUnixSocket(root / "run" / "provider.sock", error)) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the provider daemon did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return daemon;
}

/// Ends a daemon StartProviderDaemon started (nothing for -1) and sets `daemon` to -1.
inline void StopProviderDaemon(pid_t& daemon) {
    if (daemon <= 0) return;
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    daemon = -1;
}

/// Prints as usual and keeps each benchmark's real time per iteration, in the benchmark's unit:
/// with repetitions their median.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                times[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
    }

    /// Prints "what  a ms vs b ms  ratio a/b" when both benchmarks ran.
    void PrintRatio(const char* what, const std::string& ours, const std::string& reference) const {
        const auto a = times.find(ours);
        const auto b = times.find(reference);
        if (a == times.end() || b == times.end() || b->second <= 0) return;
        std::printf("%-48s %9.2f ms vs %9.2f ms  ratio %.2f\n", what, a->second, b->second, a->second / b->second);
    }

    std::map<std::string, double> times;

private:
    std::set<std::string> medians_;
};

/// The main of such a benchmark: reads "--cache=DIR" (else `defaultCache`) and hands the other
/// arguments to Google Benchmark, then `start(cache)`, the benchmarks, `report(reporter)`, and
/// `stop()` whatever happened. A failure is printed; the answer is the exit status.
inline int RunWithProviderDaemon(int argc, char** argv, const std::filesystem::path& defaultCache,
                                 const std::function<void(const std::filesystem::path& cache)>& start,
                                 const std::function<void(const RecordingReporter& reporter)>& report,
                                 const std::function<void()>& stop) {
    std::filesystem::path cache = defaultCache;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--cache=")) cache = argument.substr(8);
        else rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    int status = 0;
    try {
        start(cache);
        RecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        report(reporter);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "%s\n", failure.GetMessage().c_str());
        status = 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        status = 1;
    }
    stop();
    benchmark::Shutdown();
    return status;
}

} // namespace bench_support
