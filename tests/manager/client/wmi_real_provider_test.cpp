// WMIConnection over the real locator and a real tessaro-provider daemon: the single reconnect
// after the daemon died.

#if defined(TESSARO_HAVE_PROVIDER) && defined(TESSARO_PROVIDER_BINARY)

#include "manager/client/exception.h"
#include "manager/client/wmi_connection.h"
#include "platform/base/win32_error.h"
#include "platform/shell/process.h"
#include "platform/wmi/transport.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testing_support::ScopedEnv;

/// Stands in for a daemon that dies at every connection: accepts and closes at once.
class DyingListener {
public:
    // Any stale socket file is removed first, so bind does not fail on a path that is already in
    // use. The copy leaves room for the terminating zero that the zero-initialized sockaddr_un
    // already holds, which truncates a path that is too long.
    explicit DyingListener(const fs::path& socketPath) {
        fs::remove(socketPath);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        // A failed socket() leaves fd_ negative, and the same exception reports it as a failed
        // bind or listen would.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 8) != 0) {
            throw std::runtime_error("cannot listen on " + socketPath.string());
        }
        // The loop ends only when accept fails, which the destructor causes by shutting the socket
        // down. Each accepted client is closed at once, so every connection attempt finds its
        // stream ended.
        thread_ = std::thread([this] {
            while (true) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                ::close(client);
            }
        });
    }
    // Shutdown must come before join, because the thread stays blocked in accept until the
    // listening socket is shut down. The descriptor is closed only after join, so it stays valid
    // while the thread can still use it.
    ~DyingListener() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

class WMIRealProviderTest : public testing::Test {
protected:
    // The variable names a file in the temporary directory that is never created, and ScopedEnv
    // holds it for the fixture's whole lifetime.
    WMIRealProviderTest()
        // No daemon may be started on demand behind the test's back.
        : noAutoStart_("TESSARO_PROVIDER", (temp_.path() / "no-such-provider").string()) {}

    // A daemon that is still running when a test stops early, for example on a failed assertion,
    // is terminated here. StopDaemon does nothing when no daemon runs.
    ~WMIRealProviderTest() override { StopDaemon(SIGTERM); }

    fs::path Root() const { return temp_.path() / "root"; }
    fs::path Socket() const { return Root() / "run" / "provider.sock"; }

    // After spawning, this polls every 10 ms for up to 15 s until the socket accepts a connection,
    // so a test's first call never races the daemon's startup. A failing ASSERT here returns only
    // from this helper.
    void StartDaemon() {
        platform::SpawnRequest request;
        request.program = TESSARO_PROVIDER_BINARY;
        request.arguments = {TESSARO_PROVIDER_BINARY, "--root", Root().string()};
        request.input = platform::StdinMode::Null;
        ASSERT_EQ(platform::Spawn(request, daemon_), ERROR_SUCCESS);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int error = 0;
        while (!platform::wmi::ConnectUnixSocket(Socket(), error)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the daemon did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The child is reaped before daemon_ is reset to an empty ChildProcess, so a second call, or
    // the destructor, finds nothing valid and returns.
    void StopDaemon(int signal) {
        if (!daemon_.valid()) return;
        ::kill(daemon_.pid(), signal);
        daemon_.Wait();
        daemon_ = platform::ChildProcess();
    }

    testing_support::TempRoot temp_;  // TESSARO_ROOT is temp_.path()/root
    ScopedEnv noAutoStart_;
    platform::ChildProcess daemon_;
};

// Killing the daemon breaks the connection's stream. After the restart, both a GetInstance and a
// GetClass call must succeed on the same WMIConnection and return what the first daemon returned.
TEST_F(WMIRealProviderTest, ReconnectsOnceAfterTheDaemonWasKilledAndRestarted) {
    StartDaemon();
    WMIConnection connection;
    connection.Connect("\\\\.\\root\\Tessaro", platform::wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
    const std::string version = connection.GetInstance("Tessaro_VersionInfo=@").GetString("Version");
    EXPECT_FALSE(version.empty());

    // SIGKILL gives the daemon no chance to end its connections in an orderly way.
    StopDaemon(SIGKILL);
    StartDaemon();
    EXPECT_EQ(connection.GetInstance("Tessaro_VersionInfo=@").GetString("Version"), version);
    EXPECT_EQ(connection.GetClass("Tessaro_VersionInfo").GetDefinition()->Name(), "Tessaro_VersionInfo");
}

// The expected outcome is a plain ComException carrying RPC_E_DISCONNECTED, neither a success nor
// an extended client error.
TEST_F(WMIRealProviderTest, ADaemonThatStaysDeadIsReportedAsDisconnected) {
    StartDaemon();
    WMIConnection connection;
    connection.Connect("\\\\.\\root\\Tessaro", platform::wmi::RPC_C_IMP_LEVEL_IMPERSONATE);
    ASSERT_NO_THROW(connection.GetInstance("Tessaro_VersionInfo=@"));

    StopDaemon(SIGKILL);
    // The daemon dies again at once at every connection: the single reconnect finds the stream
    // broken too, and that is final.
    DyingListener dying(Socket());
    try {
        connection.GetInstance("Tessaro_VersionInfo=@");
        FAIL() << "the call succeeded without a provider";
    } catch (const WMIClientException&) {
        FAIL() << "an extended error without a provider";
    } catch (const ComException& error) {
        EXPECT_EQ(error.GetHResult(), RPC_E_DISCONNECTED);
    }
}

} // namespace

#endif
