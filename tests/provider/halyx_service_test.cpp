// The replication service process ("tessaro-service halyxsvc"): on a root of slaves whose master
// does not answer, what it writes to its log, how it picks up slaves on SIGUSR1, how it keeps a
// second service off a slave and how fast it stops; against a real master server, what it
// carries over besides new revisions.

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
#include "tests/support/replication_pair.h"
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
    // Starts the service program with "halyxsvc --root <root>", with stdin and output set to null.
    // A failed spawn is recorded as a test failure.
    explicit ServiceProcess(const fs::path& root) {
        platform::SpawnRequest request;
        request.program = provider::ServiceProgram().string();
        request.arguments = {request.program, "halyxsvc", "--root", root.string()};
        request.input = platform::StdinMode::Null;
        request.output = platform::OutputMode::Null;
        EXPECT_EQ(platform::Spawn(request, child_), ERROR_SUCCESS);
    }
    // Kills and reaps the child only if Wait was never called, so a process the test already
    // waited on is not signalled again.
    ~ServiceProcess() {
        if (child_.valid() && !ended_) {
            ::kill(child_.pid(), SIGKILL);
            child_.Wait();
        }
    }
    pid_t Pid() const { return child_.pid(); }
    void Signal(int signal) const { ::kill(child_.pid(), signal); }
    int Wait() {
        // Set before waiting so the destructor skips the kill, also if Wait is interrupted.
        ended_ = true;
        return child_.Wait();
    }

private:
    platform::ChildProcess child_;
    // Tells the destructor whether the child was already waited on.
    bool ended_ = false;
};

class HalyxService : public testing::Test {
protected:
    HalyxService() {
        // The run folder is limited to its owner before the service starts, and the repositories
        // folder is made for MakeSlave.
        fs::create_directories(layout_.runFolder);
        fs::permissions(layout_.runFolder, fs::perms::owner_all);
        fs::create_directories(layout_.repositories);
        UseReplicationCertificate();
    }

    // Certificate-based replication on, with a certificate of this server, so that the service
    // gets as far as its master.
    void UseReplicationCertificate() {
        // The certificate is stored in the folder the store derives from this root's layout, where
        // the service looks for it.
        provider::certs::ReplicationCertificateStore store(provider::certs::ReplicationCertificateStore::FolderOf(layout_));
        provider::certs::NewReplicationCertificate request;
        request.subject.commonName = "slave-test";
        const auto now = time_point_cast<seconds>(system_clock::now());
        // Valid from an hour ago until a day ahead, so it is in force for the whole test.
        request.start = now - hours(1);
        request.end = now + hours(24);
        const auto record = store.CreateSelfSigned(request);
        std::vector<std::uint8_t> id;
        // Turns the hex id into bytes, two characters per byte: "0aff" becomes {0x0a, 0xff}. The i
        // + 1 < size check drops a trailing odd character.
        for (std::size_t i = 0; i + 1 < record.id.size(); i += 2) {
            id.push_back(static_cast<std::uint8_t>(std::stoi(record.id.substr(i, 2), nullptr, 16)));
        }
        using namespace platform::registry;
        Key key;
        // The service's settings key. ASSERT here ends only this helper, so a failure still lets
        // the test go on.
        ASSERT_EQ(Key::Create(Hive::LocalMachine, "SOFTWARE\\Tessaro\\Tessaro Server\\Services\\halyxsvc", Access::ReadWrite, key),
                  ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("EnableSchannel", 1), ERROR_SUCCESS);
        // With these two values set, the service uses certificate authentication with the
        // certificate created above.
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
        // The slave takes the master UUID from its own new repository, so the slave setup accepts
        // the pairing.
        connection.masterUuid = provider::svn::ReadFsfsFacts(folder)->uuid;
        connection.auth = auth;
        replication::MakeSlave(folder, connection,
                               "https://" + connection.masterServer + "/.halyx/sync/" + name, 0);
    }

    std::vector<std::string> LogLines(const std::string& part) const {
        // Rereads the whole log on every call. A missing log file gives no lines.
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
        // Polls every 20 ms and checks once more after the deadline, so a line written at the last
        // moment still counts.
        const auto deadline = steady_clock::now() + timeout;
        while (LogLines(part).empty() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
        return !LogLines(part).empty();
    }
    // The time SIGTERM takes to end the service; its exit status must be 0.
    static milliseconds Stop(ServiceProcess& service) {
        // Timed from sending SIGTERM until the process has been reaped.
        const auto started = steady_clock::now();
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Wait(), 0);
        return duration_cast<milliseconds>(steady_clock::now() - started);
    }

    testing_support::TempRoot temp_;
    // Declared after temp_, because members are set up in declaration order and this path depends
    // on temp_.
    const fs::path root_ = temp_.path() / "root";
    const provider::RootLayout layout_ = provider::Layout(root_);
    // A loopback port that was free when asked. Masters pointed at it get no answer.
    const std::uint16_t unreachablePort_ = testing_support::FreeLoopbackPort();
};

TEST_F(HalyxService, LogsAFailureOnceAndStopsWithinASecond) {
    MakeSlave("alpha");
    // "gamma" uses Windows authentication, which gives a different failure reason (14) from the
    // certificate slave "alpha" (2).
    MakeSlave("gamma", replication::AuthKind::Windows);
    ServiceProcess service(root_);
    ASSERT_TRUE(WaitForLog("Slave 'alpha': replication failed")) << WholeLog();
    // Exactly one failure line for "alpha" so far. The front() in the message shows what was
    // logged instead.
    EXPECT_EQ(LogLines("Slave 'alpha': replication failed (reason 2)").size(), 1u) << LogLines("alpha").front();

    // Retries after 1 and 2 seconds fail the same way, also for the slave authenticated by the
    // realm on a server without a host keytab.
    service.Signal(SIGUSR1);
    // 3.5 s covers the retries after 1 and 2 seconds. The single failure line per slave then shows
    // that a repeated, identical failure is not logged again.
    std::this_thread::sleep_for(milliseconds(3500));
    EXPECT_EQ(LogLines("Slave 'alpha': replication failed").size(), 1u);
    EXPECT_EQ(LogLines("Slave 'gamma': replication failed (reason 14)").size(), 1u) << WholeLog();
    EXPECT_EQ(LogLines("Slave 'gamma': replication failed").size(), 1u);

    EXPECT_LT(Stop(service), milliseconds(1000));
    // A clean stop removes the pid file and logs exactly one stop line.
    EXPECT_FALSE(fs::exists(layout_.runFolder / "halyxsvc.pid"));
    EXPECT_EQ(LogLines("Replication service stopped.").size(), 1u);
}

TEST_F(HalyxService, StopsWithinASecondWhileAMasterHangs) {
    const SilentListener hanging;
    // Points "delta" at the listener's port instead of the unreachable one, so the service
    // connects and then waits on its master.
    MakeSlave("delta", replication::AuthKind::Certificate, hanging.Port());
    ServiceProcess service(root_);
    ASSERT_TRUE(WaitForLog("Slave 'delta': following"));
    // Gives the worker time to be inside its call to the master before SIGTERM.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LT(Stop(service), milliseconds(1000));
}

TEST_F(HalyxService, FollowsSlavesThatAppearAndEndsThoseThatGoOnSigusr1) {
    ServiceProcess service(root_);
    // Started with no slaves at all, so "beta" can only be found through the wake below.
    ASSERT_TRUE(WaitForLog("Replication service started."));
    std::this_thread::sleep_for(milliseconds(200));

    MakeSlave("beta");
    // SIGUSR1 makes the service look at the repositories again. Without it the new slave is not
    // expected within the one-second limit.
    service.Signal(SIGUSR1);
    EXPECT_TRUE(WaitForLog("Slave 'beta': following", milliseconds(1000))) << "no worker within a second of the wake";
    EXPECT_TRUE(WaitForLog("Slave 'beta': replication failed (reason 2)"));

    // Removing the folder and waking the service again ends the worker for "beta".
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
    // Log lines carry the writing process's pid in brackets. For pid 1234 the tag is "[1234] Slave
    // 'alpha': ", which tells the second service's lines apart from the first's.
    const std::string secondTag = "[" + std::to_string(second.Pid()) + "] Slave 'alpha': ";
    EXPECT_TRUE(WaitForLog(secondTag + "replication failed (reason 0): Another replication service"));
    // While the first service holds the slave, the second never gets as far as contacting the
    // master.
    EXPECT_TRUE(LogLines(secondTag + "replication failed (reason 2)").empty());

    Stop(first);
    // Once the first service ends, the second takes over the slave within 5 s and reaches the
    // master.
    EXPECT_TRUE(WaitForLog(secondTag + "replication failed (reason 2)", seconds(5))) << "the lock was not handed over";
    Stop(second);
}

// A master server and a slave server (tests/support/replication_pair.h), shared by the tests.
class HalyxServiceWithMaster : public testing::Test {
protected:
    // One master/slave pair for the whole suite, created before the first test and deleted after
    // the last. Each test therefore uses its own repository names.
    static void SetUpTestSuite() { pair_ = new testing_support::ReplicationPair(); }
    static void TearDownTestSuite() {
        delete pair_;
        pair_ = nullptr;
    }
    static testing_support::ReplicationServer& Master() { return pair_->Master(); }
    static testing_support::ReplicationServer& Slave() { return pair_->Slave(); }

    static void MasterAndSlave(const std::string& name) {
        // The master lists the pair's slave name, and the slave follows the repository of the same
        // name at the master's replication address.
        Master().CreateMaster(name, {testing_support::ReplicationPair::kSlaveName});
        Slave().CreateSlave(name, Master().ReplicationAddress(), name);
    }
    static void MakeFolder(const std::string& url) {
        // The URL is shell-quoted because the command line goes through a shell. ASSERT here ends
        // only this helper.
        const auto made = pair_->Svn("mkdir -m 'A folder.' " + testing_support::ShellQuote(url));
        ASSERT_EQ(made.status, 0) << made.text;
    }
    static bool Eventually(const std::function<bool()>& done, milliseconds timeout = seconds(15)) {
        // Polls every 50 ms and checks once more after the deadline.
        const auto deadline = steady_clock::now() + timeout;
        while (!done() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(50));
        return done();
    }
    // The access levels of `user` entries at `path` of the repository's shared set on `server`.
    static std::vector<std::uint32_t> SharedLevels(testing_support::ReplicationServer& server, const std::string& name,
                                                   const std::string& path) {
        platform::wmi::Object in = server.In("Tessaro_Repository", "GetSecurity");
        in.Put("Path", platform::wmi::Value::String(path));
        const auto out = server.Call("Tessaro_Repository.Name=\"" + name + "\"", "GetSecurity", in);
        std::vector<std::uint32_t> levels;
        for (const auto& entry : out.Get("Permissions").GetObjectArray()) {
            // One level per entry, in the order GetSecurity returns them.
            levels.push_back(entry.Get("AccessLevel").GetInteger<std::uint32_t>());
        }
        return levels;
    }

    // What the master's file system does when it bumps its revision property generation (FSFS
    // does so for packed revisions; these masters are too young to be packed).
    static void BumpGeneration(const std::string& name) {
        // Static, so the value keeps growing across tests in the suite (2, 4, 6, ...) and each
        // call writes a generation different from every earlier one.
        static int generation = 0;
        generation += 2;
        std::ofstream(Master().RepositoryFolder(name) / "db" / "revprop-generation") << generation << "\n";
    }

    static inline testing_support::ReplicationPair* pair_ = nullptr;
};

TEST_F(HalyxServiceWithMaster, CarriesChangedRevisionPropertiesAndSharedPermissionsOver) {
    MasterAndSlave("kappa");
    MakeFolder(Master().RepositoryUrl("kappa") + "/docs");
    ASSERT_TRUE(Slave().WaitForRevision("kappa", 1, seconds(15))) << Slave().ReplicationLog();

    const fs::path message = pair_->Folder() / "kappa-message.txt";
    // svnadmin setrevprop reads the new log message from this file.
    std::ofstream(message) << "Corrected on the master.";
    const auto changed = testing_support::RunShell("svnadmin setrevprop " +
                                                   testing_support::ShellQuote(Master().RepositoryFolder("kappa").string()) +
                                                   " -r 1 svn:log " + testing_support::ShellQuote(message.string()));
    ASSERT_EQ(changed.status, 0) << changed.text;
    // Without a generation change the slave is not expected to notice the changed property.
    BumpGeneration("kappa");
    const std::string slaveLog = "svnlook log -r 1 " + testing_support::ShellQuote(Slave().RepositoryFolder("kappa").string());
    // svnlook prints the message with a trailing newline, hence the "\n" in the comparison.
    EXPECT_TRUE(Eventually([&] { return testing_support::RunShell(slaveLog).text == "Corrected on the master.\n"; }))
        << Slave().ReplicationLog();

    platform::wmi::Object user = Master().Wmi().GetClass("Tessaro_User")->SpawnInstance();
    user.Put("Name", platform::wmi::Value::String(testing_support::ReplicationServer::kUser));
    platform::wmi::Object entry = Master().Wmi().GetClass("Tessaro_PermissionEntry")->SpawnInstance();
    entry.Put("Account", platform::wmi::Value::EmbeddedObject(user));
    entry.Put("AccessLevel", platform::wmi::Value::UInt32(1));
    platform::wmi::Object rules = Master().In("Tessaro_Repository", "SetSecurity");
    rules.Put("Path", platform::wmi::Value::String("/docs"));
    rules.Put("Permissions", platform::wmi::Value::ObjectArray({entry}));
    // Sets level 1 for the pair's user on /docs in the master's shared set, then bumps the
    // generation again so the change is carried over.
    Master().Call("Tessaro_Repository.Name=\"kappa\"", "SetSecurity", rules);
    BumpGeneration("kappa");
    // The slave's shared set at /docs must come to hold exactly that single level.
    EXPECT_TRUE(Eventually([&] { return SharedLevels(Slave(), "kappa", "/docs") == std::vector<std::uint32_t>{1}; }))
        << Slave().ReplicationLog();
}

TEST_F(HalyxServiceWithMaster, FollowsAMasterRenamedOnItsServer) {
    MasterAndSlave("lambda");
    MakeFolder(Master().RepositoryUrl("lambda") + "/docs");
    ASSERT_TRUE(Slave().WaitForRevision("lambda", 1, seconds(15))) << Slave().ReplicationLog();

    platform::wmi::Object rename = Master().In("Tessaro_Repository", "Rename");
    rename.Put("OldName", platform::wmi::Value::String("lambda"));
    rename.Put("NewName", platform::wmi::Value::String("lambda-renamed"));
    // The master repository is renamed, and the next commit goes only to the new name.
    Master().Call("Tessaro_Repository", "Rename", rename);
    MakeFolder(Master().RepositoryUrl("lambda-renamed") + "/more");

    // The slave keeps its own name "lambda" and still receives revision 2 made under the new name.
    EXPECT_TRUE(Slave().WaitForRevision("lambda", 2, seconds(20))) << Slave().ReplicationLog();
    const auto connection = replication::ReadSlaveConnection(Slave().RepositoryFolder("lambda"));
    ASSERT_TRUE(connection);
    // The stored connection now names the renamed master, and its write URL ends with the new
    // name.
    EXPECT_EQ(connection->masterRepository, "lambda-renamed");
    EXPECT_TRUE(connection->masterWriteUrl.ends_with("/lambda-renamed")) << connection->masterWriteUrl;
}

} // namespace
} // namespace provider_test
