// tessaro-cim --computer and the console's session through a private sshd on a loopback port.

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "platform/mmc/console_arguments.h"
#include "platform/mmc/headless/console_document.h"
#include "platform/shell/process.h"
#include "tests/support/private_sshd.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>

namespace {

using testing::HasSubstr;
using testing_support::PrivateSshd;
namespace fs = std::filesystem;

// Outcome of one tessaro-cim run; status stays -1 when the process cannot be spawned.
struct CimRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs tessaro-cim with the caller's environment and `extra` entries (which win).
CimRun Cim(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
    // argv[0] is the binary path itself, followed by the caller's arguments.
    platform::SpawnRequest request;
    request.program = TESSARO_CIM_BINARY;
    request.arguments = {TESSARO_CIM_BINARY};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = testing_support::EnvironmentWith(extra);
    // Null standard input keeps the child from ever waiting on the test's input.
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    CimRun run;
    if (platform::Spawn(request, child) != 0) return run;
    // Reading all output before Wait keeps the child from blocking on a full pipe.
    run.output = child.ReadOutput();
    run.status = child.Wait();
    return run;
}

// Lists the sockets in the control folder under the sshd's runtime folder; the error_code overload
// gives an empty list when the folder is missing instead of throwing, and non-socket entries are
// skipped.
std::vector<fs::path> ControlSockets(const PrivateSshd& sshd) {
    std::vector<fs::path> sockets;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sshd.RuntimeFolder() / "tessaro-ssh", error)) {
        if (entry.is_socket()) sockets.push_back(entry.path());
    }
    return sockets;
}

// Five tessaro-cim runs go to the same server; the first login's master connection serves all
// later ones. The Create call must also leave provider.db in the login's root.
TEST(RemoteCim, ManagesAServerThroughOneSharedLogin) {
    std::unique_ptr<PrivateSshd> sshd;
    TESSARO_START_PRIVATE_SSHD(sshd, TESSARO_PROVIDER_BINARY);
    const auto env = sshd->ClientEnvironment();
    const std::string computer = sshd->ComputerName();

    const CimRun version = Cim({"--computer", computer, "get", "Tessaro_VersionInfo=@"}, env);
    // The sshd's log is appended on failure, since ssh errors show there.
    ASSERT_EQ(version.status, 0) << version.output << sshd->Log();
    EXPECT_THAT(version.output, HasSubstr("Version = \"3.9."));

    const CimRun created = Cim({"--computer", computer, "call", "Tessaro_Repository", "Create", "Name=over-ssh"}, env);
    ASSERT_EQ(created.status, 0) << created.output;
    const CimRun listed = Cim({"--computer", computer, "--json", "enum", "Tessaro_Repository"}, env);
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_THAT(listed.output, HasSubstr("\"over-ssh\""));
    EXPECT_TRUE(fs::exists(sshd->LoginRoot() / "provider.db"));

    // AcceptedLogins still at 1 and a single socket show that the three extra runs went through
    // the master.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Cim({"--computer", computer, "enum", "Tessaro_Repository"}, env).status, 0);
    EXPECT_EQ(sshd->AcceptedLogins(), 1) << "later calls use the first call's connection\n" << sshd->Log();
    EXPECT_EQ(ControlSockets(*sshd).size(), 1u);
}

// A socket file nobody listens on at the control path must not fail the call: ssh then makes a
// fresh login, seen as the second accepted login.
TEST(RemoteCim, AStaleControlSocketFallsBackToAFreshLogin) {
    std::unique_ptr<PrivateSshd> sshd;
    TESSARO_START_PRIVATE_SSHD(sshd, TESSARO_PROVIDER_BINARY);
    const auto env = sshd->ClientEnvironment();
    ASSERT_EQ(Cim({"--computer", sshd->ComputerName(), "enum", "Tessaro_Repository"}, env).status, 0);
    const auto sockets = ControlSockets(*sshd);
    ASSERT_EQ(sockets.size(), 1u);
    sshd->EndSharedConnections();
    // The master removes its socket as it ends; then a socket file nobody listens on takes its
    // place, as a master that was killed leaves it.
    for (int i = 0; i < 200 && fs::exists(sockets[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(fs::exists(sockets[0]));
    // Binding a Unix socket creates its file; closing without listen leaves a socket file nothing
    // accepts on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size-1 bytes into the zeroed address keeps the path zero-terminated.
    std::strncpy(address.sun_path, sockets[0].c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(sockets[0]));

    const CimRun again = Cim({"--computer", sshd->ComputerName(), "enum", "Tessaro_Repository"}, env);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(sshd->AcceptedLogins(), 2);
}

// When ssh fails, its own error text, an error code and the computer name all reach tessaro-cim's
// output, with exit status 1; an unresolvable host and a refused user each give their own code.
TEST(RemoteCim, SshsOwnWordsReachTheMessage) {
    std::unique_ptr<PrivateSshd> sshd;
    TESSARO_START_PRIVATE_SSHD(sshd, TESSARO_PROVIDER_BINARY);
    const auto env = sshd->ClientEnvironment();
    const std::string port = std::to_string(sshd->Port());
    struct Case {
        std::string computer;
        std::vector<std::string> texts;
    } cases[] = {
        {"no-such-host.invalid", {"Could not resolve hostname no-such-host.invalid", "Error: 0x800706BA"}},
        {"nobody@127.0.0.1:" + port, {"Permission denied (publickey", "Error: 0x80070005"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computer);
        const CimRun run = Cim({"--computer", c.computer, "enum", "Tessaro_Repository"}, env);
        EXPECT_EQ(run.status, 1);
        for (const auto& text : c.texts) EXPECT_THAT(run.output, HasSubstr(text));
        EXPECT_THAT(run.output, HasSubstr(c.computer));
    }
}

// Each case starts a fresh sshd with options that leave out the provider or the installed server;
// the message must say what is missing, and the failed call must not create provider.db.
TEST(RemoteCim, ALoginWithoutTheServerSaysWhatIsMissing) {
    struct Case {
        const char* what;
        PrivateSshd::Options options;
        std::vector<std::string> texts;
    } cases[] = {
        {"no provider on the PATH", {.providerOnPath = false, .installRoot = false},
         {"tessaro-provider was not found on the PATH of the ssh login on ", "command not found",
          "reachable on that login's PATH", "Error: 0x8004100E"}},
        {"no root installed", {.providerOnPath = true, .installRoot = false},
         {"Tessaro Server is not installed on 127.0.0.1\n", "Error: 0x8004100E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PrivateSshd> sshd;
        TESSARO_START_PRIVATE_SSHD(sshd, TESSARO_PROVIDER_BINARY, c.options);
        const CimRun run = Cim({"--computer", sshd->ComputerName(), "enum", "Tessaro_Repository"}, sshd->ClientEnvironment());
        EXPECT_EQ(run.status, 1);
        for (const auto& text : c.texts) EXPECT_THAT(run.output, HasSubstr(text));
        EXPECT_FALSE(fs::exists(sshd->LoginRoot() / "provider.db")) << "a remote call installs nothing";
    }
}

// Refused names end with status 2 before any ssh runs: the fake ssh would create marker, which
// must still be missing at the end. A broken TESSARO_SSH ends with status 1 and its parse error.
TEST(RemoteCim, HostileNamesAndABrokenSshCommandStartNothing) {
    testing_support::TempDir temp;
    const fs::path marker = temp.path() / "ssh-ran";
    // The fake ssh only creates marker and exits 255.
    const fs::path fakeSsh = temp.write("fake-ssh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 255\n");
    fs::permissions(fakeSsh, fs::perms::owner_all);
    const std::vector<std::string> env = {"TESSARO_SSH=" + fakeSsh.string(),
                                          "XDG_RUNTIME_DIR=" + temp.path().string()};
    for (const char* name : {"-oProxyCommand=touch x", "-oProxyCommand=x", "a b", "user@", "@host", "host:0",
                             "host:70000", "[::1", "tab\there", "x@-p"}) {
        SCOPED_TRACE(name);
        const CimRun run = Cim({"--computer", name, "enum", "Tessaro_Repository"}, env);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_THAT(run.output, HasSubstr("is not a valid computer name"));
    }
    const CimRun broken =
        Cim({"--computer", "server1", "enum", "Tessaro_Repository"}, {"TESSARO_SSH=ssh -F 'unclosed", env[1]});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.output, HasSubstr("TESSARO_SSH cannot be read as a command line: a single quote is not closed"));
    EXPECT_FALSE(fs::exists(marker));
}

// The console's side: "/computer NAME" and Select Computer both switch the console's model to the
// named server (CModel::Connect), which opens the session through the locator.
TEST(RemoteConsole, ConnectsThroughTheSshdAndShowsSshsWords) {
    // Creating "seen" from the command line first also starts the shared master connection the
    // console must reuse.
    std::unique_ptr<PrivateSshd> sshd;
    TESSARO_START_PRIVATE_SSHD(sshd, TESSARO_PROVIDER_BINARY);
    ASSERT_EQ(Cim({"--computer", sshd->ComputerName(), "call", "Tessaro_Repository", "Create", "Name=seen"},
                  sshd->ClientEnvironment())
                  .status,
              0);
    testing_support::TempRoot local;
    // These are set in the test process itself, because the model connects from here rather than
    // from a child.
    testing_support::ScopedEnv ssh("TESSARO_SSH", sshd->SshCommandLine());
    testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", sshd->RuntimeFolder().string());
    {
        const std::string computer =
            platform::ComputerFromArguments({"tessaro-console", "/computer", sshd->ComputerName()});
        ASSERT_EQ(computer, sshd->ComputerName());
        ASSERT_TRUE(platform::IsAcceptableComputerName(computer));
        CModel model;
        // deferred=false opens the session at once, so a failure throws here.
        model.Connect(computer, /*deferred=*/false);
        EXPECT_EQ(model.GetServerName(), sshd->ComputerName());
        EXPECT_THAT(model.GetServer().GetVersionString(), testing::StartsWith("3.9."));
        EXPECT_EQ(model.GetServer().ListRepositoryNames(), std::vector<std::string>{"seen"});

        // A failed switch throws ComException carrying ssh's own text, and the model keeps its
        // previous server.
        try {
            model.Connect("no-such-host.invalid", /*deferred=*/false);
            ADD_FAILURE() << "connected";
        } catch (const ComException& error) {
            EXPECT_EQ(HResultBits(error.GetHResult()), 0x800706BAu);
            EXPECT_THAT(error.GetMessage(), HasSubstr("Could not resolve hostname no-such-host.invalid"));
        }
        EXPECT_EQ(model.GetServerName(), sshd->ComputerName()) << "a failed switch keeps the server";
    }
    // After the model's scope ends, one login in total shows the console used the command line's
    // master.
    EXPECT_EQ(sshd->AcceptedLogins(), 1) << "the console shares the command line's connection";
}

} // namespace
