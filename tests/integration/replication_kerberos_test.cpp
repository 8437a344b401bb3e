// Replication authenticated by the realm: two real servers on this machine with host keytabs of a
// private Kerberos realm. The slave proves itself with its host principal
// (host/slave-test.tessaro.test); the master knows that host as the partner account
// "slave-test$", which its name service (nss_wrapper over copies of the system's files) provides.
// The master's listener is HTTP/localhost, so slaves name it "localhost:<replication port>".

#include "tests/support/replication_pair.h"
#include "tests/support/test_realm.h"
#include "tests/support/wrapped_name_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using testing_support::CallOutcome;
using testing_support::CommandOutput;
using testing_support::CommitLoop;
using testing_support::DumpFromRevisionOne;
using testing_support::OutcomeOf;
using testing_support::ReplicationPair;
using testing_support::ReplicationServer;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::TestRealm;
using wmi::Object;
using wmi::Value;
using namespace std::chrono_literals;

constexpr char kSlavePrincipal[] = "host/slave-test.tessaro.test";
// The servers' tickets last this long, so the replication service has to renew its own.
constexpr std::chrono::seconds kTicketLifetime{12};
constexpr char kOtherPrincipal[] = "host/other.tessaro.test";
// Partner accounts on the master, as its name service lists them: the slave by its short name
// ("slave-test$"), by its full name, and a host of the same short name in another domain.
constexpr char kPartnerSid[] = "S-1-22-1-29001";
constexpr char kFullNamePartnerSid[] = "S-1-22-1-29002";
constexpr char kOtherDomainPartnerSid[] = "S-1-22-1-29003";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KerberosReplication : public testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            realm_ = new TestRealm();
        } catch (const std::exception& failure) {
            realmFailure_ = failure.what();
            return;
        }
        if (const std::string missing = testing_support::NssWrapperMissing(); !missing.empty()) {
            realmFailure_ = missing;
            return;
        }
        try {
            Prepare();
        } catch (const std::exception& failure) {
            setUpFailure_ = failure.what();
        }
    }
    static void TearDownTestSuite() {
        delete pair_;
        pair_ = nullptr;
        delete realm_;
        realm_ = nullptr;
        delete files_;
        files_ = nullptr;
    }

    void SetUp() override {
        if (!realmFailure_.empty()) {
            if (std::getenv("CI")) GTEST_FAIL() << "the test Kerberos realm cannot start: " << realmFailure_;
            GTEST_SKIP() << "the test Kerberos realm cannot start: " << realmFailure_;
        }
        if (!pair_) GTEST_FAIL() << "the two servers could not be set up: " << setUpFailure_;
    }

    // The servers' environment: the realm's configuration with tickets that run out within
    // seconds, a replay cache the web server's workers can use, and the master's name service
    // with the slave's partner accounts.
    static std::vector<std::string> ServerEnvironment() {
        const fs::path& folder = files_->path();
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        std::string configuration = ReadFile(realm_->Krb5Conf());
        const std::string lifetime = " ticket_lifetime = 1h\n";
        const auto at = configuration.find(lifetime);
        if (at == std::string::npos) throw std::runtime_error("the realm's krb5.conf sets no ticket lifetime");
        configuration.replace(at, lifetime.size(), " ticket_lifetime = " + std::to_string(kTicketLifetime.count()) + "s\n");
        std::ofstream(folder / "krb5.conf") << configuration;
        fs::permissions(folder / "krb5.conf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                  fs::perms::others_read);
        fs::create_directories(folder / "rcache");
        fs::permissions(folder / "rcache", fs::perms::all | fs::perms::sticky_bit);
        std::ofstream(folder / "passwd")
            << ReadFile("/etc/passwd") << "slave-test$:x:29001:29001::/nonexistent:/usr/sbin/nologin\n"
            << "slave-test.tessaro.test$:x:29002:29001::/nonexistent:/usr/sbin/nologin\n"
            << "slave-test.elsewhere.test$:x:29003:29001::/nonexistent:/usr/sbin/nologin\n";
        std::ofstream(folder / "group") << ReadFile("/etc/group") << "slave-test$:x:29001:\n";
        return {"KRB5_CONFIG=" + (folder / "krb5.conf").string(), "KRB5RCACHEDIR=" + (folder / "rcache").string(),
                std::string("LD_PRELOAD=") + testing_support::kNssWrapperLibrary,
                "NSS_WRAPPER_PASSWD=" + (folder / "passwd").string(), "NSS_WRAPPER_GROUP=" + (folder / "group").string()};
    }

    static void Prepare() {
        files_ = new TempDir();
        pair_ = new ReplicationPair(ReplicationPair::MasterSettings::Complete, ServerEnvironment());
        // The administrator's steps: the master's web service keytab, readable by the web server's
        // workers only; the slave's host keytab, root's alone.
        const fs::path httpKeytab = Master().Root() / "conf" / "http.keytab";
        realm_->Keytab("HTTP/localhost", httpKeytab);
        if (const group* web = ::getgrnam("www-data")) {
            if (::chown(httpKeytab.c_str(), 0, web->gr_gid) != 0) throw std::runtime_error("cannot hand the keytab over");
            fs::permissions(httpKeytab, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        realm_->Keytab(kSlavePrincipal, SlaveKeytab());
        // Listing the slave's host as a partner reconfigures the master's listener for Negotiate.
        Object in = Master().In("Tessaro_HalyxService", "Set");
        in.Put("WinNTReplicators", Value::ObjectArray({Account(Master(), kPartnerSid)}));
        Master().Call("Tessaro_HalyxService.Name=\"halyxsvc\"", "Set", in);
    }

    static ReplicationServer& Master() { return pair_->Master(); }
    static ReplicationServer& Slave() { return pair_->Slave(); }
    static fs::path SlaveKeytab() { return Slave().Root() / "conf" / "host.keytab"; }

    static Object Account(ReplicationServer& server, const std::string& sid) {
        Object account = server.Wmi().GetClass("Tessaro_WindowsAccount")->SpawnInstance();
        account.Put("SID", Value::String(sid));
        return account;
    }

    // A master repository whose replication is enabled for the partner accounts `sids`.
    void CreateMaster(const std::string& name, const std::vector<std::string>& sids) {
        Master().CreateMaster(name, {});
        std::vector<Object> accounts;
        for (const auto& sid : sids) accounts.push_back(Account(Master(), sid));
        Object settings = Master().In("Tessaro_Repository", "SetReplicationSettings");
        settings.Put("Enabled", Value::Boolean(true));
        settings.Put("WinNTReplicators", Value::ObjectArray(accounts));
        Master().Call("Tessaro_Repository.Name=\"" + name + "\"", "SetReplicationSettings", settings);
    }

    std::string MasterServer() const { return "localhost:" + std::to_string(Master().ReplicationPort()); }

    Object HostOptions() { return Slave().Wmi().GetClass("Tessaro_HalyxWinNTAuthOptions")->SpawnInstance(); }

    void CreateSlave(const std::string& name, const std::string& masterRepository) {
        Object in = Slave().In("Tessaro_Repository", "CreateHalyxSlave");
        in.Put("Name", Value::String(name));
        in.Put("MasterServer", Value::String(MasterServer()));
        in.Put("MasterRepository", Value::String(masterRepository));
        in.Put("AuthOptions", Value::EmbeddedObject(HostOptions()));
        Slave().CallRepositoryActivity("CreateHalyxSlave", in);
    }

    CallOutcome TestConnection(const std::string& masterRepository) {
        return OutcomeOf([&] {
            Object in = Slave().In("Tessaro_Repository", "TestHalyxConnection");
            in.Put("ServerName", Value::String(MasterServer()));
            in.Put("RepositoryName", Value::String(masterRepository));
            in.Put("AuthOptions", Value::EmbeddedObject(HostOptions()));
            Slave().Call("Tessaro_Repository", "TestHalyxConnection", in);
        });
    }

    // Replaces the slave's host keytab with the keys of `principal`, or with a key of the slave's
    // own principal that the realm does not have.
    void UseSlaveKeytab(const std::string& principal, bool wrongKey = false) {
        const fs::path next = SlaveKeytab().string() + ".next";
        fs::remove(next);
        if (wrongKey) {
            const CommandOutput made = RunShell(
                "printf 'addent -password -p %s -k 1 -e aes256-cts-hmac-sha1-96\\nnot-the-realms-key\\nwkt %s\\nquit\\n' " +
                ShellQuote(TestRealm::Qualified(principal)) + " " + ShellQuote(next.string()) + " | ktutil");
            if (!fs::exists(next)) throw std::runtime_error("ktutil failed: " + made.text);
            fs::permissions(next, fs::perms::owner_read | fs::perms::owner_write);
        } else {
            realm_->Keytab(principal, next);
        }
        fs::rename(next, SlaveKeytab());
    }

    static TestRealm* realm_;
    static TempDir* files_;
    static ReplicationPair* pair_;
    static std::string realmFailure_;
    static std::string setUpFailure_;
};

TestRealm* KerberosReplication::realm_ = nullptr;
TempDir* KerberosReplication::files_ = nullptr;
ReplicationPair* KerberosReplication::pair_ = nullptr;
std::string KerberosReplication::realmFailure_;
std::string KerberosReplication::setUpFailure_;

TEST_F(KerberosReplication, SlaveAuthenticatedByItsHostKeytabReplicatesItsMaster) {
    CreateMaster("ad-repo", {kPartnerSid});
    CreateSlave("ad-repo", "ad-repo");
    EXPECT_EQ(Slave().Repository("ad-repo").Get("HalyxAuthOptions").GetObject().ClassName(),
              "Tessaro_HalyxWinNTAuthOptions");

    CommitLoop loop(*pair_, Master().RepositoryUrl("ad-repo"), files_->path() / "wc");
    loop.Commit("first");
    ASSERT_TRUE(Slave().WaitForSynchronised("ad-repo", loop.Commit("second"), 60s)) << Slave().ReplicationLog();
    // Once the first ticket has run out, the service goes on with a new one.
    std::this_thread::sleep_for(kTicketLifetime + 1s);
    const std::uint64_t last = loop.Commit("third");
    ASSERT_TRUE(Slave().WaitForSynchronised("ad-repo", last, 60s)) << Slave().ReplicationLog();
    EXPECT_EQ(Slave().ReplicationLog().find("failed"), std::string::npos) << Slave().ReplicationLog();
    EXPECT_EQ(DumpFromRevisionOne(Slave().RepositoryFolder("ad-repo")),
              DumpFromRevisionOne(Master().RepositoryFolder("ad-repo")));
    // No certificate was involved: the slave's service holds a ticket of its host principal.
    EXPECT_NE(ReadFile(Slave().Root() / "run" / "halyx-krb5" / "host.ccache").find("slave-test.tessaro.test"),
              std::string::npos);
}

TEST_F(KerberosReplication, HostsTheMasterDoesNotListAreRefused) {
    // A repository that lists no host: the listed host of the server is refused for it.
    CreateMaster("ad-unlisted", {});
    const CallOutcome repository = TestConnection("ad-unlisted");
    EXPECT_EQ(repository.probableReason, 3u) << repository.description;

    // A host the server does not list, with valid keys of the realm.
    UseSlaveKeytab(kOtherPrincipal);
    const CallOutcome host = TestConnection("ad-unlisted");
    UseSlaveKeytab(kSlavePrincipal);
    EXPECT_EQ(host.probableReason, 9u) << host.description;
    EXPECT_NE(host.description.find("other.tessaro.test"), std::string::npos) << host.description;
    EXPECT_EQ(TestConnection("ad-unlisted").probableReason, 3u);

    // A partner named with a domain admits that fully qualified host only.
    CreateMaster("ad-full-name", {kFullNamePartnerSid});
    EXPECT_EQ(TestConnection("ad-full-name").code, 0) << TestConnection("ad-full-name").description;
    CreateMaster("ad-other-domain", {kOtherDomainPartnerSid});
    EXPECT_EQ(TestConnection("ad-other-domain").probableReason, 3u);
}

TEST_F(KerberosReplication, KerberosFailuresNameTheCauseAndChangeNothing) {
    CreateMaster("ad-kept", {kPartnerSid});
    CreateSlave("ad-kept", "ad-kept");
    const auto namesBefore = Slave().RepositoryNames();

    auto createFails = [&](const std::string& name) {
        return OutcomeOf([&] { CreateSlave(name, "ad-kept"); });
    };

    UseSlaveKeytab(kSlavePrincipal, /*wrongKey=*/true);
    const CallOutcome wrongKey = createFails("ad-wrong-key");
    UseSlaveKeytab(kSlavePrincipal);
    EXPECT_EQ(wrongKey.probableReason, 11u) << wrongKey.description;
    EXPECT_NE(wrongKey.description.find("key is not the one the Kerberos realm has"), std::string::npos)
        << wrongKey.description;

    fs::permissions(SlaveKeytab(), fs::perms::others_read, fs::perm_options::add);
    const CallOutcome unsafe = createFails("ad-unsafe");
    fs::permissions(SlaveKeytab(), fs::perms::others_read, fs::perm_options::remove);
    EXPECT_EQ(unsafe.probableReason, 11u) << unsafe.description;
    EXPECT_NE(unsafe.description.find("not safe"), std::string::npos) << unsafe.description;

    // The realm stops answering and this server holds no ticket yet.
    realm_->Stop();
    fs::remove(Slave().Root() / "run" / "halyx-krb5" / "host.ccache");
    const CallOutcome silent = createFails("ad-no-kdc");
    EXPECT_EQ(silent.probableReason, 11u) << silent.description;
    EXPECT_NE(silent.description.find("Kerberos server (KDC) does not answer"), std::string::npos)
        << silent.description;

    EXPECT_EQ(Slave().RepositoryNames(), namesBefore);
    EXPECT_EQ(Slave().Repository("ad-kept").Get("HalyxAuthOptions").GetObject().ClassName(),
              "Tessaro_HalyxWinNTAuthOptions");
    // The servers still serve: the master's repository is read over its web server.
    EXPECT_EQ(pair_->Svn("ls " + Master().RepositoryUrl("ad-kept")).status, 0);
}

} // namespace
