// One synchronous GetInstance of Tessaro_VersionInfo=@ over the provider's Unix socket, against a
// bare round trip of frames of the same sizes to an echo process over a Unix socket, measured in
// the same run. Prints both and their ratio.

#include "platform/wmi/json_codec.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/transport.h"
#include "platform/wmi/wire_frame.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::wmi;

// Loops over partial writes and retries a write interrupted by a signal. A write that returns 0 or
// fails in any other way ends with false.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The same loop for reads. A read of 0 means the peer closed the connection, and gives false.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one length-prefixed frame into `buffer` (header included).
bool ReadFrame(int fd, std::vector<std::uint8_t>& buffer) {
    buffer.resize(wire::kHeaderSize);
    if (!ReadAll(fd, buffer.data(), wire::kHeaderSize)) return false;
    // The header is read first to learn the payload length, then the buffer grows to hold the
    // header and the payload.
    const std::uint32_t length = wire::ReadLength(buffer.data());
    buffer.resize(wire::kHeaderSize + length);
    return ReadAll(fd, buffer.data() + wire::kHeaderSize, length);
}

// Main and the benchmark functions share this through g_setup. It holds the two child processes,
// the temporary folder for the provider's root and the echo socket, the client connection to the
// provider, and the frame sizes the echo server mimics.
struct Setup {
    fs::path folder;
    pid_t daemon = -1;
    pid_t echo = -1;
    std::shared_ptr<Services> services;
    fs::path echoSocket;
    std::vector<std::uint8_t> requestFrame;  // a frame the size of the GetInstance request
    std::size_t replySize = 0;               // the size of its reply frame
};

Setup* g_setup = nullptr;

// The echo process: for every frame received, sends back a frame of `replySize` bytes.
[[noreturn]] void EchoServer(int listener, std::size_t replySize) {
    std::vector<std::uint8_t> reply(replySize, 'x');
    // The reply is built once. Its first four bytes hold the payload length, most significant byte
    // first, so a length of 0x0102 gives 0, 0, 1, 2; the rest stays 'x'.
    const std::uint32_t length = static_cast<std::uint32_t>(replySize - wire::kHeaderSize);
    reply[0] = static_cast<std::uint8_t>(length >> 24);
    reply[1] = static_cast<std::uint8_t>(length >> 16);
    reply[2] = static_cast<std::uint8_t>(length >> 8);
    reply[3] = static_cast<std::uint8_t>(length);
    while (true) {
        const int client = ::accept(listener, nullptr, nullptr);
        // A failed accept ends the echo process. _exit skips the exit handlers and static
        // destructors copied from the parent.
        if (client < 0) _exit(0);
        std::vector<std::uint8_t> buffer;
        // Each connection is served frame by frame until the client closes it or a write fails.
        while (ReadFrame(client, buffer)) {
            if (!WriteAll(client, reply.data(), reply.size())) break;
        }
        ::close(client);
    }
}

void StartAll() {
    auto* setup = new Setup();
    char pattern[] = "/tmp/tessaro-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    setup->folder = pattern;
    const fs::path root = setup->folder / "root";
    ::setenv("TESSARO_ROOT", root.c_str(), 1);
    ::setenv("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY, 1);

    // The child replaces itself with the provider, rooted in the temporary folder; the exit code
    // 127 reports a failed exec.
    setup->daemon = ::fork();
    if (setup->daemon == 0) {
        ::execl(TESSARO_PROVIDER_BINARY, TESSARO_PROVIDER_BINARY, "--root", root.c_str(), nullptr);
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int error = 0;
    // Polls every 10 ms, for up to 15 s, until a connection to the provider's socket succeeds.
    while (!ConnectUnixSocket(root / "run" / "provider.sock", error)) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the daemon did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setup->services = RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    // One call before timing, whose result gives the size of a real reply frame.
    const Object version = setup->services->GetInstance("Tessaro_VersionInfo=@");

    // Frames of the sizes the provider call exchanges (the request and the result as
    // PROTOCOL.md writes them).
    setup->requestFrame = wire::EncodeFrame(
        {{"type", "request"}, {"id", 1}, {"op", "getInstance"}, {"path", "Tessaro_VersionInfo=@"}});
    // Only the size of this reply frame is kept; the echo server answers every request with that
    // many bytes.
    setup->replySize =
        wire::EncodeFrame({{"type", "result"}, {"id", 1}, {"hresult", 0}, {"object", ToJson(version)}}).size();

    setup->echoSocket = setup->folder / "echo.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short, so sun_path stays NUL-terminated.
    setup->echoSocket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 4) != 0) {
        throw std::runtime_error("cannot listen for the echo server");
    }
    setup->echo = ::fork();
    if (setup->echo == 0) EchoServer(listener, setup->replySize);
    ::close(listener);
    g_setup = setup;
}

void StopAll() {
    if (!g_setup) return;
    // The client connection is released before the processes it talks to are stopped.
    g_setup->services.reset();
    // Each child is sent SIGTERM and reaped; a pid still at -1, never forked, is skipped.
    for (pid_t pid : {g_setup->daemon, g_setup->echo}) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::error_code ignored;
    // Errors are ignored here: the folder is only scratch space.
    fs::remove_all(g_setup->folder, ignored);
    delete g_setup;
    g_setup = nullptr;
}

void BM_ProviderGetVersion(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration is a full GetInstance call through the client to the provider and back.
        Object object = g_setup->services->GetInstance("Tessaro_VersionInfo=@");
        benchmark::DoNotOptimize(object);
    }
}

void BM_BareSocketRoundTrip(benchmark::State& state) {
    int error = 0;
    // The benchmark opens its own connection to the echo server, and `transport` keeps it open for
    // all iterations.
    auto transport = ConnectUnixSocket(g_setup->echoSocket, error);
    if (!transport) {
        state.SkipWithError("cannot connect to the echo server");
        return;
    }
    const int fd = transport->ReadFd();
    std::vector<std::uint8_t> buffer;
    for (auto _ : state) {
        // Writes the request frame and reads one reply frame, the same byte counts the provider
        // call moves.
        if (!WriteAll(fd, g_setup->requestFrame.data(), g_setup->requestFrame.size()) || !ReadFrame(fd, buffer)) {
            state.SkipWithError("the echo server went away");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["request_bytes"] = static_cast<double>(g_setup->requestFrame.size());
    state.counters["reply_bytes"] = static_cast<double>(g_setup->replySize);
}

// Real time rather than CPU time: most of each call is spent waiting for another process.
BENCHMARK(BM_ProviderGetVersion)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSocketRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Errored runs are skipped, and a later run of the same function replaces an earlier
            // one in times_.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        const auto it = times_.find(name);
        // Returns 0 for a benchmark that did not run or failed, which main takes as no result.
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removed the benchmark flags, so anything left over is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        StartAll();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "provider_bench: %s\n", error.what());
        StopAll();
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both times are in microseconds, the unit both benchmarks set.
    const double provider = reporter.Time("BM_ProviderGetVersion");
    const double bare = reporter.Time("BM_BareSocketRoundTrip");
    StopAll();
    // The line is printed only when both benchmarks ran: 120.0 us against 30.0 us gives ratio
    // 4.00.
    if (provider > 0 && bare > 0) {
        std::printf("\nGetInstance(Tessaro_VersionInfo=@): %.1f us; bare socket round trip: %.1f us; ratio %.2f\n",
                    provider, bare, provider / bare);
    }
    benchmark::Shutdown();
    return 0;
}
