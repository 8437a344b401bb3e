// The replication service process ("tessaro-service halyxsvc") on a root of slaves whose master
// does not answer: what it writes to its log, how it picks up slaves on SIGUSR1, how it keeps a
// second service off a slave, and how fast it stops.

#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "provider/certs/replication_store.h"
#include "provider/core/install.h"
#include "provider/replication/slave_repository.h"
#include "provider/services/daemon_service.h"
#include "provider/svn/repository.h"
#include "tests/provider/silent_listener.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace replication = provider::replication;
using namespace std::chrono;

// A service process, killed at the end of the test if it still runs.
class ServiceProcess {
public:
    explicit ServiceProcess(const fs::path& root) {
        platform::SpawnRequest request;
        request.program = provider::ServiceProgram().string();
        request.arguments = {request.program, "halyxsvc", "--root", root.string()};
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        EXPECT_EQ(platform::Spawn(request, child_), ERROR_SUCCESS);
    }
    ~ServiceProcess() {
        if (child_.valid() && !ended_) {
            ::kill(child_.pid(), SIGKILL);
            child_.Wait();
        }
    }
    pid_t Pid() const { return child_.pid(); }
    void Signal(int signal) const { ::kill(child_.pid(), signal); }
    int Wait() {
        ended_ = true;
        return child_.Wait();
    }

private:
    platform::ChildProcess child_;
    bool ended_ = false;
};

class HalyxService : public testing::Test {
protected:
    HalyxService() {
        fs::create_directories(layout_.runFolder);
        fs::permissions(layout_.runFolder, fs::perms::owner_all);
        fs::create_directories(layout_.repositories);
        UseReplicationCertificate();
    }

    // Certificate-based replication on, with a certificate of this server, so that the service
    // gets as far as its master.
    void UseReplicationCertificate() {
        provider::certs::ReplicationCertificateStore store(provider::certs::ReplicationCertificateStore::FolderOf(layout_));
        provider::certs::NewReplicationCertificate request;
        request.subject.commonName = "slave-test";
        const auto now = time_point_cast<seconds>(system_clock::now());
        request.start = now - hours(1);
        request.end = now + hours(24);
        const auto record = store.CreateSelfSigned(request);
        std::vector<std::uint8_t> id;
        for (std::size_t i = 0; i + 1 < record.id.size(); i += 2) {
            id.push_back(static_cast<std::uint8_t>(std::stoi(record.id.substr(i, 2), nullptr, 16)));
        }
        using namespace platform::registry;
        Key key;
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\Tessaro\\Tessaro Server\\Services\\halyxsvc", Access::ReadWrite, key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("EnableSchannel", 1), ERROR_SUCCESS);
        ASSERT_EQ(key.SetBinary("CertificateId", id), ERROR_SUCCESS);
    }

    // A slave of a master on `port` (by default one nobody listens on).
    void MakeSlave(const std::string& name, replication::AuthKind auth = replication::AuthKind::Certificate,
                   std::uint16_t port = 0) {
        const fs::path folder = layout_.repositories / name;
        provider::svn::CreateRepository(folder);
        replication::SlaveConnection connection;
        connection.masterServer = "127.0.0.1:" + std::to_string(port ? port : unreachablePort_);
        connection.masterRepository = name;
        connection.masterUuid = provider::svn::ReadFsfsFacts(folder)->uuid;
        connection.auth = auth;
        replication::MakeSlave(folder, connection,
                               "https://" + connection.masterServer + "/.halyx/sync/" + name, 0);
    }

    std::vector<std::string> LogLines(const std::string& part) const {
        std::ifstream in(root_ / "logs" / "halyx.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.find(part) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    std::string WholeLog() const {
        std::ifstream in(root_ / "logs" / "halyx.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool WaitForLog(const std::string& part, milliseconds timeout = seconds(10)) const {
        const auto deadline = steady_clock::now() + timeout;
        while (LogLines(part).empty() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
        return !LogLines(part).empty();
    }
    // The time SIGTERM takes to end the service; its exit status must be 0.
    static milliseconds Stop(ServiceProcess& service) {
        const auto started = steady_clock::now();
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Wait(), 0);
        return duration_cast<milliseconds>(steady_clock::now() - started);
    }

    testing_support::TempRoot temp_;
    const fs::path root_ = temp_.path() / "root";
    const provider::RootLayout layout_ = provider::Layout(root_);
    const std::uint16_t unreachablePort_ = testing_support::FreeLoopbackPort();
};

TEST_F(HalyxService, LogsAFailureOnceAndStopsWithinASecond) {
    MakeSlave("alpha");
    MakeSlave("gamma", replication::AuthKind::Windows);
    ServiceProcess service(root_);
    ASSERT_TRUE(WaitForLog("Slave 'alpha': replication failed")) << WholeLog();
    EXPECT_EQ(LogLines("Slave 'alpha': replication failed (reason 2)").size(), 1u) << LogLines("alpha").front();

    // Retries after 1 and 2 seconds fail the same way; a rescan does not repeat the skip either.
    service.Signal(SIGUSR1);
    std::this_thread::sleep_for(milliseconds(3500));
    EXPECT_EQ(LogLines("Slave 'alpha': replication failed").size(), 1u);
    EXPECT_EQ(LogLines("Slave 'gamma': skipped").size(), 1u);
    EXPECT_TRUE(LogLines("Slave 'gamma': following").empty());

    EXPECT_LT(Stop(service), milliseconds(1000));
    EXPECT_FALSE(fs::exists(layout_.runFolder / "halyxsvc.pid"));
    EXPECT_EQ(LogLines("Replication service stopped.").size(), 1u);
}

TEST_F(HalyxService, StopsWithinASecondWhileAMasterHangs) {
    const SilentListener hanging;
    MakeSlave("delta", replication::AuthKind::Certificate, hanging.Port());
    ServiceProcess service(root_);
    ASSERT_TRUE(WaitForLog("Slave 'delta': following"));
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LT(Stop(service), milliseconds(1000));
}

TEST_F(HalyxService, FollowsSlavesThatAppearAndEndsThoseThatGoOnSigusr1) {
    ServiceProcess service(root_);
    ASSERT_TRUE(WaitForLog("Replication service started."));
    std::this_thread::sleep_for(milliseconds(200));

    MakeSlave("beta");
    service.Signal(SIGUSR1);
    EXPECT_TRUE(WaitForLog("Slave 'beta': following", milliseconds(1000))) << "no worker within a second of the wake";
    EXPECT_TRUE(WaitForLog("Slave 'beta': replication failed (reason 2)"));

    fs::remove_all(layout_.repositories / "beta");
    service.Signal(SIGUSR1);
    EXPECT_TRUE(WaitForLog("Slave 'beta': no longer there.", milliseconds(1000)));
    EXPECT_LT(Stop(service), milliseconds(1000));
}

TEST_F(HalyxService, KeepsASecondServiceOffASlaveUntilTheFirstEnds) {
    MakeSlave("alpha");
    ServiceProcess first(root_);
    ASSERT_TRUE(WaitForLog("Slave 'alpha': replication failed (reason 2)"));
    ServiceProcess second(root_);
    const std::string secondTag = "[" + std::to_string(second.Pid()) + "] Slave 'alpha': ";
    EXPECT_TRUE(WaitForLog(secondTag + "replication failed (reason 0): Another replication service"));
    EXPECT_TRUE(LogLines(secondTag + "replication failed (reason 2)").empty());

    Stop(first);
    EXPECT_TRUE(WaitForLog(secondTag + "replication failed (reason 2)", seconds(5))) << "the lock was not handed over";
    Stop(second);
}

} // namespace
} // namespace provider_test
