// The daemon against clients that hog it: connections that never finish their hello or a later
// frame, frames that announce a large size and never come, more connections than it serves, and
// clients that ask and never read the answers.
// Each time the daemon must let go of the resources and keep serving a normal client.

#include "platform/wmi/wire_protocol.h"
#include "provider/core/database.h"
#include "provider/core/session.h"
#include "provider/svn/repository.h"
#include "provider_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/socket.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
namespace wire = platform::wmi::wire;
using nlohmann::json;
using platform::wmi::Object;
using platform::wmi::Value;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Threads(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tasks), fs::directory_iterator()));
}

// A figure of /proc/PID/status in KiB: VmRSS (resident now) or VmHWM (the peak so far).
long StatusKb(pid_t pid, const std::string& field) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

long ResidentKb(pid_t pid) { return StatusKb(pid, "VmRSS"); }

// Sets the process's peak resident size (VmHWM) back to what it holds now.
void ResetPeak(pid_t pid) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// The full size with TESSARO_LIMITS_LONG=1, the short one otherwise.
std::size_t Scaled(std::size_t full, std::size_t brief) {
    const char* flag = std::getenv("TESSARO_LIMITS_LONG");
    return flag && std::string(flag) == "1" ? full : brief;
}

// Polls `condition` for up to `limit`.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A daemon on a fresh root with the given arguments, ended with SIGTERM when the test ends.
class LimitedDaemon {
public:
    LimitedDaemon(const fs::path& root, const std::vector<std::string>& arguments) : root_(root) {
        InstallRoot(root);
        platform::SpawnRequest request;
        request.program = TESSARO_PROVIDER_BINARY;
        request.arguments = {TESSARO_PROVIDER_BINARY, "--root", root.string()};
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        if (platform::Spawn(request, child_) != ERROR_SUCCESS) throw std::runtime_error("cannot start the daemon");
        // The pid file is written once the socket listens; probing with a connection would
        // itself count against the limits.
        if (!Eventually([&] { return fs::exists(provider::Layout(root).pidFile); }, 10s)) {
            throw std::runtime_error("the daemon did not start");
        }
    }
    ~LimitedDaemon() {
        ::kill(child_.pid(), SIGTERM);
        child_.Wait();
    }

    pid_t Pid() const { return child_.pid(); }
    std::unique_ptr<wmi::FdTransport> Raw() const {
        int error = 0;
        auto transport = wmi::ConnectUnixSocket(provider::Layout(root_).socket, error);
        if (!transport) throw std::runtime_error("cannot connect: " + std::string(std::strerror(error)));
        return transport;
    }
    std::string Log() const { return ReadFile(provider::Layout(root_).logFile); }

private:
    fs::path root_;
    platform::ChildProcess child_;
};

// A connection that has had its welcome.
std::unique_ptr<wmi::FdTransport> Welcomed(const LimitedDaemon& daemon) {
    auto transport = daemon.Raw();
    wmi::WriteFrame(*transport, {{"type", "hello"}, {"versions", {1}}, {"namespace", "root\\Tessaro"}});
    wmi::FrameReader frames(*transport);
    json welcome;
    std::string error;
    EXPECT_EQ(frames.Next(welcome, error, wire::kMaxFrameSize, {.whole = 5s}), wmi::FrameReader::Status::Message);
    EXPECT_EQ(welcome.value("type", ""), "welcome") << welcome.dump();
    return transport;
}

void SendBytes(wmi::Transport& transport, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(transport.Write(bytes.data(), bytes.size()));
}

// True when the daemon closed the connection by `deadline` (whatever it sent before).
bool ClosedBy(wmi::Transport& transport, std::chrono::steady_clock::time_point deadline) {
    std::uint8_t scratch[4096];
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !transport.WaitReadable(left)) return false;
        if (transport.Read(scratch, sizeof scratch) == 0) return true;
    }
}

std::string VersionOverNewConnection() {
    return wmi::RealLocator()
        .ConnectServer("\\\\.\\root\\Tessaro", {})
        ->GetInstance("Tessaro_VersionInfo=@")
        .Get("Version")
        .GetString();
}

class ResourceLimits : public testing::Test {
protected:
    fs::path Root() const { return temp_.path() / "root"; }

    testing_support::TempRoot temp_;
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    ScopedEnv binary_{"TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY};
    ScopedEnv helloTimeout_{"TESSARO_HELLO_TIMEOUT_MS", "800"};
    ScopedEnv frameTimeout_{"TESSARO_FRAME_TIMEOUT_MS", "800"};
};

TEST_F(ResourceLimits, ConnectionsThatNeverFinishTheirHelloAreClosedAndTheirThreadsEnd) {
    LimitedDaemon daemon(Root(), {"--max-connections-per-user", "64"});
    auto client = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    ASSERT_FALSE(client->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
    const std::size_t baseline = Threads(daemon.Pid());

    // One byte of a header each: the time-out must cover the whole hello, not its first byte.
    std::vector<std::unique_ptr<wmi::FdTransport>> hogs;
    for (int i = 0; i < 50; ++i) {
        hogs.push_back(daemon.Raw());
        SendBytes(*hogs.back(), {0});
    }
    EXPECT_TRUE(Eventually([&] { return Threads(daemon.Pid()) >= baseline + 40; }, 2s));
    EXPECT_FALSE(client->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty())
        << "an established client is served while the others hang";

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (auto& hog : hogs) EXPECT_TRUE(ClosedBy(*hog, deadline));
    EXPECT_TRUE(Eventually([&] { return Threads(daemon.Pid()) <= baseline + 2; }))
        << Threads(daemon.Pid()) << " threads, " << baseline << " before";
    EXPECT_NE(daemon.Log().find("no handshake in time"), std::string::npos);
    EXPECT_FALSE(client->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
}

TEST_F(ResourceLimits, AFrameBegunMustCompleteButAnIdleConnectionStays) {
    LimitedDaemon daemon(Root(), {});
    auto idle = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    ASSERT_FALSE(idle->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());

    auto stalled = Welcomed(daemon);
    SendBytes(*stalled, {0, 0, 0, 100, 0xA1});  // a 100-byte frame, of which one byte comes
    wmi::FrameReader frames(*stalled);
    json message;
    std::string error;
    ASSERT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.whole = 5s}), wmi::FrameReader::Status::Message);
    EXPECT_EQ(message.value("type", ""), "error");
    EXPECT_EQ(wire::HResultFromJson(message.value("hresult", json())), WBEM_E_INVALID_STREAM) << message.dump();
    EXPECT_TRUE(ClosedBy(*stalled, std::chrono::steady_clock::now() + 2s));

    std::this_thread::sleep_for(300ms);  // the idle client has now been silent beyond the time-out
    EXPECT_FALSE(idle->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
}

TEST_F(ResourceLimits, AnnouncedFrameSizeIsNotAllocatedBeforeTheBytesArrive) {
    ScopedEnv generousFrames{"TESSARO_FRAME_TIMEOUT_MS", "30000"};
    LimitedDaemon daemon(Root(), {});
    auto client = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    ASSERT_FALSE(client->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
    const long before = ResidentKb(daemon.Pid());

    std::vector<std::unique_ptr<wmi::FdTransport>> hogs;
    const std::uint32_t size = wire::kMaxFrameSize;
    for (int i = 0; i < 10; ++i) {
        hogs.push_back(Welcomed(daemon));
        SendBytes(*hogs.back(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size), 0xA1});
    }
    // The daemon has read the headers once it answers a request sent after them.
    EXPECT_FALSE(client->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(ResidentKb(daemon.Pid()) - before, 8 * 1024) << "resident KiB before: " << before;
}

// The reader grows its buffer step by step; a large frame and the one after it must still come
// out whole however the bytes are cut up on the way.
TEST(FrameReaderGrowth, LargeFramesArriveWholeWhateverTheirPieces) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    wmi::FdTransport reading(fds[0], fds[0]);
    wmi::FdTransport writing(fds[1], fds[1]);
    const json large = {{"type", "items"}, {"text", std::string(5 * 1024 * 1024 + 7, 'x')}};
    const json small = {{"type", "result"}, {"id", 1}};
    std::vector<std::uint8_t> bytes = wire::EncodeFrame(large);
    const auto second = wire::EncodeFrame(small);
    bytes.insert(bytes.end(), second.begin(), second.end());

    std::thread writer([&] {
        std::size_t offset = 0;
        for (const std::size_t piece : {std::size_t{3}, std::size_t{1}, std::size_t{70000}, std::size_t{3 << 20}}) {
            writing.Write(bytes.data() + offset, piece);
            offset += piece;
            std::this_thread::sleep_for(10ms);
        }
        writing.Write(bytes.data() + offset, bytes.size() - offset);
    });
    wmi::FrameReader frames(reading);
    json message;
    std::string error;
    EXPECT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.started = 5s}), wmi::FrameReader::Status::Message);
    EXPECT_EQ(message, large);
    EXPECT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.started = 5s}), wmi::FrameReader::Status::Message);
    EXPECT_EQ(message, small);
    writer.join();

    // A frame begun and not finished times out.
    writing.Write(second.data(), 2);
    EXPECT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.started = 200ms}), wmi::FrameReader::Status::TimedOut);
}

// Requests whose answers are large (the class chain of Tessaro_Repository), sent without
// reading anything back, until the daemon stops taking them or `count` are sent.
std::size_t AskWithoutReading(wmi::FdTransport& transport, std::size_t count) {
    transport.SetWriteTimeout(1s);
    std::size_t sent = 0;
    while (sent < count && wmi::WriteFrame(transport, {{"type", "request"}, {"id", sent + 1}, {"op", "getClass"},
                                                       {"class", "Tessaro_Repository"}})) {
        ++sent;
    }
    return sent;
}

// How long a call over a connection of its own takes.
std::chrono::milliseconds TimeOfAnotherCall() {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(VersionOverNewConnection().empty());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

TEST_F(ResourceLimits, APeerThatNeverReadsIsDisconnectedAfterTheWriteTimeout) {
    ScopedEnv writeTimeout{"TESSARO_WRITE_TIMEOUT_MS", "1500"};
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    EXPECT_LT(TimeOfAnotherCall(), 1s);
    const std::size_t baseline = Threads(daemon.Pid());

    auto deaf = Welcomed(daemon);
    ASSERT_GE(AskWithoutReading(*deaf, 500), 100u);
    EXPECT_LT(TimeOfAnotherCall(), 1s) << "another client waits while one does not read";
    const std::string timedOut = "write timed out: the peer took nothing for 1500 ms";
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(daemon.Log().find(timedOut), std::string::npos) << "given up on before the write time-out";
    EXPECT_TRUE(Eventually([&] { return daemon.Log().find(timedOut) != std::string::npos; })) << daemon.Log();
    EXPECT_TRUE(ClosedBy(*deaf, std::chrono::steady_clock::now() + 2s));
    EXPECT_TRUE(Eventually([&] { return Threads(daemon.Pid()) <= baseline + 2; }))
        << Threads(daemon.Pid()) << " threads, " << baseline << " before";
    EXPECT_LT(TimeOfAnotherCall(), 1s);
}

TEST_F(ResourceLimits, AnswersToAPeerThatDoesNotReadAreQueuedOnlyUpToALimit) {
    ScopedEnv writeTimeout{"TESSARO_WRITE_TIMEOUT_MS", "30000"};
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    EXPECT_LT(TimeOfAnotherCall(), 1s);
    const long before = ResidentKb(daemon.Pid());

    // 100,000 answers of several KiB would be hundreds of MiB; the daemon stops reading instead.
    auto deaf = Welcomed(daemon);
    const std::size_t sent = AskWithoutReading(*deaf, 100'000);
    EXPECT_LT(sent, 100'000u);
    EXPECT_LT(ResidentKb(daemon.Pid()) - before, 40 * 1024) << "resident KiB before: " << before << ", requests taken: " << sent;
    EXPECT_LT(TimeOfAnotherCall(), 1s) << "another client waits while one does not read";

    // Reading resumes the flow: every answer taken arrives, in order of the requests.
    deaf->SetWriteTimeout(-1ms);
    wmi::FrameReader frames(*deaf);
    json message;
    std::string error;
    for (std::size_t id = 1; id <= std::min<std::size_t>(sent, 50); ++id) {
        ASSERT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.whole = 10s}), wmi::FrameReader::Status::Message) << error;
        EXPECT_EQ(message.value("id", 0u), id);
        EXPECT_EQ(message.value("hresult", -1), 0) << message.dump().substr(0, 300);
    }
}

// Users straight into the account store's table: making many through the methods would hash as
// many passwords.
void AddUsers(const fs::path& root, std::size_t count) {
    auto db = provider::Database::Open(provider::Layout(root).database, false);
    db->Transaction([&] {
        for (std::size_t index = 0; index < count; ++index) {
            db->Execute("INSERT INTO auth_users (name, password_hash) VALUES (?, ?)",
                        {"user" + std::to_string(index), std::string("$2b$10$") + std::string(53, 'x')});
        }
    });
}

// Enumerations of Tessaro_User with the ids 1..count, sent without reading anything back.
void AskForUsers(wmi::FdTransport& transport, std::uint64_t count) {
    transport.SetWriteTimeout(5s);
    for (std::uint64_t id = 1; id <= count; ++id) {
        ASSERT_TRUE(wmi::WriteFrame(transport, {{"type", "request"}, {"id", id}, {"op", "enumerate"}, {"class", "Tessaro_User"}}));
    }
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ResourceLimits, EnumerationsOfAPeerThatDoesNotReadHoldFewThreads) {
    ScopedEnv writeTimeout{"TESSARO_WRITE_TIMEOUT_MS", "30000"};
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    const std::size_t users = 2'000;
    AddUsers(Root(), users);
    EXPECT_LT(TimeOfAnotherCall(), 1s);
    const std::size_t threadsBefore = Threads(daemon.Pid());
    const long residentBefore = ResidentKb(daemon.Pid());

    // Hundreds of MiB of answers: far beyond the queue, so every running enumeration waits for
    // room, each on a thread of the daemon's, holding its objects.
    const std::uint64_t asked = 200;
    auto deaf = Welcomed(daemon);
    AskForUsers(*deaf, asked);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(TimeOfAnotherCall(), 1s) << "another client waits while one does not read";
    // The connections' own threads and the pool's idle ones come and go; before enumerations
    // took turns the pool grew to its 128 threads here.
    EXPECT_LE(Threads(daemon.Pid()), threadsBefore + provider::Session::kMaxEnumerationsAtOnce + 28);
    EXPECT_LT(ResidentKb(daemon.Pid()) - residentBefore, 40 * 1024) << "resident KiB before: " << residentBefore;

    // Reading resumes the flow: every enumeration comes whole and ends well.
    deaf->SetWriteTimeout(-1ms);
    wmi::FrameReader frames(*deaf);
    std::map<std::uint64_t, std::size_t> listed;
    std::size_t ended = 0;
    while (ended < asked) {
        json message;
        std::string error;
        ASSERT_EQ(frames.Next(message, error, wire::kMaxFrameSize, {.whole = 30s}), wmi::FrameReader::Status::Message) << error;
        const auto id = message.value("id", std::uint64_t{0});
        if (message.value("type", "") == "items") {
            listed[id] += message["objects"].size();
        } else {
            ASSERT_EQ(message.value("hresult", -1), 0) << message.dump().substr(0, 300);
            EXPECT_EQ(listed[id], users) << "enumeration " << id;
            ++ended;
        }
    }
}

TEST_F(ResourceLimits, EnumerationsWaitingTheirTurnAreDroppedWhenThePeerLeaves) {
    ScopedEnv writeTimeout{"TESSARO_WRITE_TIMEOUT_MS", "30000"};
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    AddUsers(Root(), 2'000);
    EXPECT_LT(TimeOfAnotherCall(), 1s);

    auto deaf = Welcomed(daemon);
    AskForUsers(*deaf, 200);
    std::this_thread::sleep_for(500ms);
    deaf.reset();
    // Those still waiting end as cancelled without listing anything (the socket's buffers let
    // some dozens finish before).
    const std::string cancelled = "enumerate Tessaro_User -> 0x80041032";
    EXPECT_TRUE(Eventually([&] { return Occurrences(daemon.Log(), cancelled) >= 100; }, 10s))
        << Occurrences(daemon.Log(), cancelled) << " cancelled";
    EXPECT_LT(TimeOfAnotherCall(), 1s);
}

// Runs `work` while making calls over connections of their own; returns the slowest of those.
template <typename Work>
std::chrono::milliseconds SlowestCallDuring(Work work) {
    auto running = std::async(std::launch::async, work);
    std::chrono::milliseconds slowest{0};
    while (running.wait_for(50ms) != std::future_status::ready) slowest = std::max(slowest, TimeOfAnotherCall());
    running.get();
    return slowest;
}

TEST_F(ResourceLimits, LargeEnumerationsStreamWhileOthersAreServed) {
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    const std::size_t users = Scaled(100'000, 10'000);
    AddUsers(Root(), users);
    auto client = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    ResetPeak(daemon.Pid());
    const long before = StatusKb(daemon.Pid(), "VmHWM");
    const auto started = std::chrono::steady_clock::now();
    std::size_t listed = 0;
    const auto slowest = SlowestCallDuring([&] { listed = client->EnumerateInstances("Tessaro_User").size(); });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(listed, users);
    EXPECT_LT(slowest, 1s);
    const long peak = StatusKb(daemon.Pid(), "VmHWM");
    std::cout << "[ figures  ] " << users << " users listed in " << took.count() << " ms; daemon peak RSS " << before
              << " -> " << peak << " KiB; slowest other call " << slowest.count() << " ms\n";
    // Each user costs the daemon far less than a KiB at the peak.
    EXPECT_LT(peak - before, static_cast<long>(users) + 16 * 1024);
}

TEST_F(ResourceLimits, AFolderOfManyEntriesIsListedOrRefusedNamingTheLimit) {
    LimitedDaemon daemon(Root(), {});
    ScopedEnv root{"TESSARO_ROOT", Root().string()};
    auto client = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    const auto repository = client->GetClass("Tessaro_Repository");
    Object create = repository->GetMethod("Create").SpawnInParameters();
    create.Put("Name", Value::String("wide"));
    client->ExecMethod("Tessaro_Repository", "Create", create, {});
    // One revision adding the folders, loaded by svnadmin: far quicker than a commit through
    // the provider.
    const std::size_t entries = Scaled(100'000, 2'000);
    const fs::path dump = temp_.path() / "wide.dump";
    {
        std::ofstream out(dump, std::ios::binary);
        out << "SVN-fs-dump-format-version: 2\n\nRevision-number: 1\nProp-content-length: 10\nContent-length: 10\n\n"
               "PROPS-END\n\n";
        for (std::size_t index = 0; index < entries; ++index) {
            out << "Node-path: folder-" << index << "\nNode-kind: dir\nNode-action: add\n"
                << "Prop-content-length: 10\nContent-length: 10\n\nPROPS-END\n\n";
        }
    }
    platform::SpawnRequest load;
    load.program = "svnadmin";
    load.arguments = {"svnadmin", "load", "--quiet", "-F", dump.string(),
                      (provider::Layout(Root()).repositories / "wide").string()};
    load.input = platform::StdinMode::Null;
    platform::ChildProcess loader;
    ASSERT_EQ(platform::Spawn(load, loader), ERROR_SUCCESS);
    ASSERT_EQ(loader.Wait(), 0);

    ResetPeak(daemon.Pid());
    const long before = StatusKb(daemon.Pid(), "VmHWM");
    const auto started = std::chrono::steady_clock::now();
    std::size_t listed = 0;
    std::string refusal;
    const auto slowest = SlowestCallDuring([&] {
        try {
            const Object out = client->ExecMethod("Tessaro_Repository.Name=\"wide\"", "GetChildren", std::nullopt, {});
            listed = out.Get("Children").GetObjectArray().size();
        } catch (const wmi::CallFailure& failure) {
            EXPECT_EQ(failure.Code(), WBEM_E_QUOTA_VIOLATION) << failure.what();
            refusal = failure.what();
        }
    });
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (refusal.empty()) {
        EXPECT_EQ(listed, entries);
    } else {
        EXPECT_NE(refusal.find("16 MiB"), std::string::npos) << refusal;
    }
    EXPECT_LT(slowest, 1s);
    const long peak = StatusKb(daemon.Pid(), "VmHWM");
    std::cout << "[ figures  ] a folder of " << entries << " entries " << (refusal.empty() ? "listed" : "refused")
              << " in " << took.count() << " ms; daemon peak RSS " << before << " -> " << peak
              << " KiB; slowest other call " << slowest.count() << " ms\n";
    EXPECT_LT(peak - before, static_cast<long>(entries) * 2 + 64 * 1024);
}

// A write to a peer that reads nothing gives up after the write time-out, over a socket and over
// a pipe (the standard streams of a --stdio provider).
TEST(TransportWriteTimeout, AWriteNobodyReadsGivesUp) {
    for (const bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        int fds[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC), 0);
        wmi::FdTransport reader(fds[0], fds[0]);
        wmi::FdTransport writer(fds[1], fds[1]);
        writer.SetWriteTimeout(300ms);
        const std::vector<std::uint8_t> bytes(4 << 20, 'x');
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(writer.Write(bytes.data(), bytes.size()));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(writer.WriteTimedOut());
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 2s);
    }
}

// The limits as the daemon's options; everything runs as one user, so each case reaches one of
// them first.
struct LimitCase {
    std::vector<std::string> arguments;
    std::string named;  // what the refusal says
};

TEST_F(ResourceLimits, ConnectionsBeyondTheLimitsAreRefusedAtOnceWhileOthersAreServed) {
    const LimitCase cases[] = {
        {{"--max-connections", "3", "--max-connections-per-user", "8"}, "serves 3 connections already"},
        {{"--max-connections", "8", "--max-connections-per-user", "3"}, "has 3 connections to the provider already"},
    };
    for (const auto& limit : cases) {
        SCOPED_TRACE(limit.named);
        testing_support::TempDir folder;
        LimitedDaemon daemon(folder.path() / "root", limit.arguments);
        ScopedEnv root{"TESSARO_ROOT", (folder.path() / "root").string()};
        std::vector<std::shared_ptr<wmi::Services>> served;
        for (int i = 0; i < 3; ++i) served.push_back(wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {}));

        try {
            VersionOverNewConnection();
            ADD_FAILURE() << "a connection beyond the limit was served";
        } catch (const wmi::CallFailure& failure) {
            EXPECT_EQ(failure.Code(), WBEM_E_SERVER_TOO_BUSY) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(limit.named), std::string::npos) << failure.what();
        }
        EXPECT_NE(daemon.Log().find("refused: "), std::string::npos);
        for (const auto& services : served) {
            EXPECT_FALSE(services->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().empty());
        }

        served.pop_back();  // a freed place is served again
        EXPECT_TRUE(Eventually([] {
            try {
                return !VersionOverNewConnection().empty();
            } catch (const wmi::CallFailure&) {
                return false;
            }
        }));
    }
}

// A commit of thousands of folders (CreateFolders, DeleteFolders) does each folder's scratch
// work in memory of its own: the peak must not grow with the number of folders.
TEST(FolderCommit, ThousandsOfFoldersNeedLittleMemory) {
    testing_support::TempRoot temp;
    const fs::path repository = temp.path() / "wide";
    provider::svn::CreateRepository(repository);
    provider::svn::FolderChanges changes;
    for (int index = 0; index < 1'000; ++index) changes.add.push_back("/folder-" + std::to_string(index));
    ResetPeak(::getpid());
    const long before = StatusKb(::getpid(), "VmHWM");
    EXPECT_EQ(provider::svn::CommitFolderChanges(repository, changes, "admin", "Many folders."), 1u);
    const long grown = StatusKb(::getpid(), "VmHWM") - before;
    EXPECT_LT(grown, 16 * 1024) << "peak grew by " << grown << " KiB (about 40 MiB when it grew with them)";
    EXPECT_EQ(provider::svn::ListFolder(repository, "/").size(), 1'000u);
}

} // namespace
} // namespace provider_test
