// The daemon as a program: its socket and files, one daemon per root, shutdown on SIGTERM,
// start on demand through the locator, its log, and --stdio (relayed to a running daemon, and on a
// root that is not installed).

#include "platform/wmi/locator.h"
#include "provider_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;

HRESULT ConnectCode(const std::string& path) {
    try {
        wmi::RealLocator().ConnectServer(path, {});
    } catch (const wmi::CallFailure& failure) {
        return failure.Code();
    }
    return S_OK;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True while the process exists and has not ended (a zombie waiting for its reaper has ended).
bool Running(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

platform::ChildProcess RunProvider(const std::vector<std::string>& arguments) {
    platform::SpawnRequest request;
    request.program = TESSARO_PROVIDER_BINARY;
    request.arguments = arguments;
    request.arguments.insert(request.arguments.begin(), TESSARO_PROVIDER_BINARY);
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    platform::ChildProcess child;
    EXPECT_EQ(platform::Spawn(request, child), ERROR_SUCCESS);
    return child;
}

class Daemon : public testing::Test {
protected:
    fs::path Root() const { return temp_.path() / "root"; }

    testing_support::TempRoot temp_;
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    ScopedEnv binary_{"TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY};
};

TEST_F(Daemon, ServesItsRootAloneAndStopsCleanlyOnSigterm) {
    InstallRoot(Root());
    platform::ChildProcess daemon = StartDaemon(Root());
    const provider::RootLayout layout = provider::Layout(Root());
    // A daemon running as root opens its socket to every local user and admits callers itself.
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(Mode(layout.runFolder), root ? 0755u : 0700u);
    EXPECT_EQ(Mode(layout.socket), root ? 0666u : 0600u);
    EXPECT_EQ(Mode(layout.database), 0600u);
    EXPECT_EQ(ReadFile(layout.pidFile), std::to_string(daemon.pid()) + "\n");

    platform::ChildProcess second = RunProvider({"--root", Root().string()});
    EXPECT_EQ(second.Wait(), 3) << "a second daemon on the same root must refuse to start";
    EXPECT_TRUE(fs::exists(layout.socket)) << "the refused daemon must leave the socket alone";

    // A call that runs when the signal arrives is cancelled; the client sees the end.
    auto services = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    wmi::Object in = services->GetClass("Tessaro_Diagnostics")->GetMethod("Sleep").SpawnInParameters();
    in.Put("Milliseconds", wmi::Value::UInt32(30000));
    auto call = services->ExecMethodAsync("Tessaro_Diagnostics", "Sleep", in, {});
    ::kill(daemon.pid(), SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
    ASSERT_TRUE(call->Wait(std::chrono::seconds(5)));
    EXPECT_FALSE(fs::exists(layout.socket));
    EXPECT_FALSE(fs::exists(layout.pidFile));
}

TEST_F(Daemon, LocatorStartsAnInstalledServerOnDemand) {
    EXPECT_EQ(HResultBits(ConnectCode("\\\\.\\root\\Tessaro")), HResultBits(WBEM_E_INVALID_NAMESPACE))
        << "nothing is installed yet";
    EXPECT_FALSE(fs::exists(Root() / "run" / "provider.sock"));

    InstallRoot(Root());
    auto services = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    EXPECT_EQ(services->NamespacePath(), "\\\\.\\root\\Tessaro");
    EXPECT_TRUE(services->GetInstance("Tessaro_VersionInfo=@").Get("Version").GetString().starts_with("3.9"));
    auto cimv2 = wmi::RealLocator().ConnectServer("\\\\localhost\\root\\CIMV2", {});
    EXPECT_FALSE(cimv2->GetClass("Win32_NetworkAdapterConfiguration")->KeyIndexes().empty());

    // The started daemon is no child of ours: stop it by its recorded process id.
    const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(Root() / "run" / "provider.pid")));
    services.reset();
    cimv2.reset();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    for (int i = 0; i < 500 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Running(pid)) << "the daemon should have ended";
}

TEST_F(Daemon, LogsCallsAndFailuresWithoutParameterValues) {
    ProviderHarness harness(Transport::Socket);
    auto services = harness.Connect();
    const auto cls = services->GetClass("Tessaro_Diagnostics");
    wmi::Object echo = cls->GetMethod("Echo").SpawnInParameters();
    echo.Put("Text", wmi::Value::String("hunter2-secret"));
    services->ExecMethod("Tessaro_Diagnostics", "Echo", echo, {});
    EXPECT_THROW(services->GetInstance("Tessaro_DiagnosticItem.Name=\"gamma\""), wmi::CallFailure);

    const std::string log = ReadFile(harness.Root() / "logs" / "provider.log");
    EXPECT_NE(log.find("execMethod Tessaro_Diagnostics::Echo -> 0x00000000"), std::string::npos) << log;
    EXPECT_NE(log.find("getInstance Tessaro_DiagnosticItem.Name=\"gamma\" -> 0x80041002"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << "parameter values must stay out of the log";
}

TEST_F(Daemon, StdioServesOnlyAnInstalledRoot) {
    const auto script = temp_.write("fake-ssh", "#!/bin/sh\nwhile [ \"$1\" = \"-o\" ]; do shift 2; done\n"
                                                "exec \"$TESSARO_PROVIDER\" --stdio --root \"$TESSARO_ROOT\"\n");
    ::chmod(script.c_str(), 0755);
    ScopedEnv ssh("TESSARO_SSH", script.string());
    EXPECT_EQ(HResultBits(ConnectCode("\\\\server1\\root\\Tessaro")), HResultBits(WBEM_E_INVALID_NAMESPACE));
    EXPECT_FALSE(fs::exists(Root() / "provider.db")) << "a remote connection must not install the server";
}

// Remote logins through a stand-in for ssh that runs --stdio on this fixture's root.
class StdioRelay : public Daemon {
protected:
    void SetUp() override {
        InstallRoot(Root());
        const auto script = temp_.write("fake-ssh", "#!/bin/sh\nwhile [ \"$1\" = \"-o\" ]; do shift 2; done\n"
                                                    "exec \"$TESSARO_PROVIDER\" --stdio --root \"$TESSARO_ROOT\"\n");
        ::chmod(script.c_str(), 0755);
        ssh_.emplace("TESSARO_SSH", script.string());
    }

    // How often a provider opened the root: each start logs "provider VERSION serving ROOT".
    std::size_t RootOpenings() const {
        const std::string log = ReadFile(Root() / "logs" / "provider.log");
        std::size_t count = 0;
        for (std::size_t at = log.find(" serving "); at != std::string::npos; at = log.find(" serving ", at + 1)) {
            ++count;
        }
        return count;
    }

    static std::string RemoteEcho(const std::string& text) {
        auto services = wmi::RealLocator().ConnectServer("\\\\server1\\root\\Tessaro", {});
        wmi::Object in = services->GetClass("Tessaro_Diagnostics")->GetMethod("Echo").SpawnInParameters();
        in.Put("Text", wmi::Value::String(text));
        return services->ExecMethod("Tessaro_Diagnostics", "Echo", in, {}).Get("Text").GetString();
    }

    std::optional<ScopedEnv> ssh_;
};

// --stdio hands the connection to the root's running daemon; without one (also when a killed
// daemon left its socket behind) it serves the root itself.
TEST_F(StdioRelay, GoesToTheRunningDaemonElseServesItself) {
    platform::ChildProcess daemon = StartDaemon(Root());
    const std::size_t daemonStarted = RootOpenings();
    EXPECT_EQ(RemoteEcho("through the daemon"), "through the daemon");
    EXPECT_EQ(RootOpenings(), daemonStarted) << "a relayed connection must not open the root a second time";
    EXPECT_NE(ReadFile(Root() / "logs" / "provider.log").find("execMethod Tessaro_Diagnostics::Echo -> 0x00000000"),
              std::string::npos);
    EXPECT_TRUE(Running(daemon.pid()));

    ASSERT_EQ(::kill(daemon.pid(), SIGKILL), 0);
    daemon.Wait();
    ASSERT_TRUE(fs::exists(provider::Layout(Root()).socket)) << "a killed daemon leaves its socket";
    EXPECT_EQ(RemoteEcho("served alone"), "served alone");
    EXPECT_EQ(RootOpenings(), daemonStarted + 1) << "without a daemon --stdio serves the root itself";
}

// A socket in the root's run folder that another account listens on gets no login's calls: that
// listener (here one that drops every connection) could answer in the provider's name.
TEST_F(StdioRelay, IgnoresAListenerOfAnotherAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "listening as another account needs root";
    const provider::RootLayout layout = provider::Layout(Root());
    fs::create_directories(layout.runFolder);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(layout.socket.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, layout.socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const pid_t stranger = ::fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        // The peer credentials a client sees are those of the process that called listen().
        if (::setresuid(65534, 65534, 65534) != 0 || ::listen(listener, 8) != 0) ::_exit(1);
        for (;;) {
            if (const int fd = ::accept(listener, nullptr, nullptr); fd >= 0) ::close(fd);
        }
    }
    ::close(listener);
    const std::size_t before = RootOpenings();
    std::string answer;
    EXPECT_NO_THROW(answer = RemoteEcho("not through a stranger"));
    EXPECT_EQ(answer, "not through a stranger");
    EXPECT_EQ(RootOpenings(), before + 1);
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST_F(Daemon, InstallCommandInitialisesTheRoot) {
    EXPECT_EQ(RunProvider({"--root", Root().string(), "--install"}).Wait(), 0);
    EXPECT_TRUE(fs::is_directory(Root() / "drive_c" / "Repositories"));
    EXPECT_TRUE(fs::is_regular_file(Root() / "provider.db"));
    EXPECT_EQ(RunProvider({"--bogus"}).Wait(), 2);
}

} // namespace
} // namespace provider_test
