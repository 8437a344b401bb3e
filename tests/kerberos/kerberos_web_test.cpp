// Single sign-on to the web service with Kerberos tickets: the console's model drives the real
// provider in this process, which runs the real httpd with mod_auth_gssapi against a private
// realm; the real svn client brings the tickets.
//
// The realm's users are named after accounts every Linux system has ("daemon", "bin"), so the
// name service knows them as system users without any change to this computer's accounts.

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "provider/services/service_control.h"
#include "provider/web/kerberos_auth.h"
#include "tests/provider/auth_checker/local_accounts.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_realm.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TestRealm;

constexpr const char* kGranted = "daemon";  // has read and write access to "site"
constexpr const char* kRefused = "bin";     // has none at the root; its group may read /trunk

std::string Sid(const char* login) {
    const passwd* entry = ::getpwnam(login);
    return entry ? "S-1-22-1-" + std::to_string(entry->pw_uid) : std::string();
}

std::string GroupSid(const char* login) {
    const passwd* entry = ::getpwnam(login);
    return entry ? "S-1-22-2-" + std::to_string(entry->pw_gid) : std::string();
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Runs a shell command line and returns its exit status and output.
std::pair<int, std::string> Shell(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::string output;
    std::array<char, 1024> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

/// The message of whatever the model throws, or empty when it does not throw.
template <class Call>
std::string FailureOf(Call&& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.GetMessage().empty() ? "(failed)" : error.GetMessage();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class KerberosWeb : public testing::Test {
protected:
    void SetUp() override {
        if (Sid(kGranted).empty() || Sid(kRefused).empty()) GTEST_SKIP() << "the accounts daemon and bin are missing";
        TESSARO_START_TEST_REALM(realm_);
        // The provider and the web server it starts read the realm's krb5.conf.
        krb5Config_ = std::make_unique<testing_support::ScopedEnv>("KRB5_CONFIG", realm_->Krb5Conf().string());
        realm_->AddUser(kGranted);
        realm_->AddUser(kRefused);
        // The web server's workers run as an ordinary account when the tests run as root.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(Conf());
        realm_->Keytab("HTTP/localhost", Conf() / "http.keytab");

        provider::ProviderOptions options;
        options.root = temp_.path() / "root";
        provider_ = std::make_unique<provider::Provider>(options);
        locator_ = std::make_unique<provider::InProcessLocator>(*provider_);
        platform::wmi::SetLocator(locator_.get());
        model_ = std::make_unique<CModel>();
        port_ = testing_support::FreeLoopbackPort();
        model_->SetServerName(true, "localhost");
        model_->SetNetworkOptions(false, port_, false, {}, false);
        model_->CreateRepository("site", true);
        model_->SetPermissions({"site", "/"}, 1,
                               {{{RemoteAccountKind::WindowsAccount, Sid(kGranted)}, RemoteAccessLevel::ReadWrite}});
        model_->SetPermissions({"site", "/trunk"}, 1,
                               {{{RemoteAccountKind::WindowsAccount, GroupSid(kRefused)}, RemoteAccessLevel::ReadOnly}});
    }
    void TearDown() override {
        if (provider_) {
            try {
                provider::StopService(*provider_->Context(), provider::ServiceId::Web);
            } catch (const std::exception&) {
            }
        }
        model_.reset();
        platform::wmi::SetLocator(nullptr);
    }

    fs::path Conf() const { return temp_.path() / "root" / "conf"; }
    std::string Url() const { return "http://localhost:" + std::to_string(port_) + "/svn/site"; }
    bool Running() { return model_->GetServerServiceState() == kServiceRunning; }
    bool WaitRunning() {
        for (int i = 0; i < 60 && !Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Running();
    }
    /// A ticket cache of its own, `name`, with a fresh ticket-granting ticket of `user`.
    fs::path Ticket(const char* user, const std::string& name, std::chrono::seconds lifetime = std::chrono::seconds(0)) {
        const fs::path ccache = temp_.path() / (name + ".cc");
        realm_->Kinit(user, ccache, lifetime);
        return ccache;
    }
    /// `svn ls` offering Negotiate only, with the ticket cache `ccache` (none: no ticket at all).
    std::pair<int, std::string> SvnList(const fs::path& ccache, const std::string& path = "") {
        std::string environment = "env -u KRB5CCNAME KRB5_CONFIG='" + realm_->Krb5Conf().string() + "' ";
        environment += "KRB5CCNAME='FILE:" + (ccache.empty() ? (temp_.path() / "none.cc") : ccache).string() + "' ";
        return Shell(environment + "svn ls --non-interactive --no-auth-cache --config-dir '" +
                   (temp_.path() / "svn").string() +
                   "' --config-option servers:global:http-auth-types=negotiate " + Url() + path);
    }

    /// `svn ls` offering Basic only, as `user` with `password`.
    int SvnBasic(const std::string& user, const std::string& password) {
        return Shell("svn ls --non-interactive --no-auth-cache --config-dir '" + (temp_.path() / "svn").string() +
                     "' --config-option servers:global:http-auth-types=basic --username '" + user +
                     "' --password '" + password + "' " + Url())
            .first;
    }
    void StartOrRestart() {
        if (Running()) model_->RestartServer();
        else model_->StartService(ServerService::Http);
    }

    testing_support::TempRoot temp_;
    std::unique_ptr<TestRealm> realm_;
    std::unique_ptr<testing_support::ScopedEnv> krb5Config_;
    std::unique_ptr<provider::Provider> provider_;
    std::unique_ptr<provider::InProcessLocator> locator_;
    std::unique_ptr<CModel> model_;
    std::uint16_t port_ = 0;
};

TEST_F(KerberosWeb, TicketHoldersListWithoutPasswordUnderEitherNaming) {
    const fs::path granted = Ticket(kGranted, "granted");
    const fs::path refused = Ticket(kRefused, "refused");
    const std::string qualified = std::string(kGranted) + "@" + TestRealm::kRealm;
    struct Mode {
        bool upn;
        bool basic;
        std::string remoteUser;  // as the access log shows the granted user
    };
    for (const Mode& mode : {Mode{false, false, kGranted}, Mode{true, false, qualified}, Mode{true, true, qualified},
                             Mode{false, true, kGranted}}) {
        SCOPED_TRACE("UseUPNFormat " + std::to_string(mode.upn) + ", Basic " + std::to_string(mode.basic));
        model_->SetAuthenticationOptions(true, mode.basic, true, mode.upn);
        StartOrRestart();
        ASSERT_TRUE(WaitRunning());

        const auto [listed, listing] = SvnList(granted);
        EXPECT_EQ(listed, 0) << listing << ReadAll(temp_.path() / "root" / "logs" / "httpd-error.log");
        EXPECT_NE(listing.find("trunk/"), std::string::npos) << listing;
        const auto [refusedStatus, refusedOutput] = SvnList(refused);
        EXPECT_NE(refusedStatus, 0) << "a user without permission was served:\n" << refusedOutput;
        const auto [byGroup, byGroupOutput] = SvnList(refused, "/trunk");
        EXPECT_EQ(byGroup, 0) << "a Unix group's member is granted under the same name:\n" << byGroupOutput;
        const auto [anonymous, anonymousOutput] = SvnList({});
        EXPECT_NE(anonymous, 0) << "a request without a ticket was served:\n" << anonymousOutput;

        // The name httpd logs is the name the authorization file grants.
        const std::string log = ReadAll(temp_.path() / "root" / "logs" / "access.log");
        const std::string authz = ReadAll(Conf() / "authz");
        EXPECT_NE(log.find(" " + mode.remoteUser + " ["), std::string::npos) << log;
        EXPECT_NE(authz.find("\n" + mode.remoteUser + " = rw\n"), std::string::npos) << authz;
        EXPECT_EQ(authz.find(qualified) != std::string::npos, mode.upn) << authz;
        EXPECT_EQ(authz.find("\n" + std::string(kGranted) + " = rw\n") != std::string::npos, !mode.upn || mode.basic)
            << "the short name is granted exactly when a request can bring it:\n" << authz;

        // With Basic on, the server's challenge offers it next to Negotiate.
        const auto [curled, headers] = Shell("curl -s -o /dev/null -D - " + Url() + "/");
        EXPECT_NE(headers.find("WWW-Authenticate: Negotiate"), std::string::npos) << headers;
        EXPECT_EQ(headers.find("WWW-Authenticate: Basic") != std::string::npos, mode.basic) << headers;
        fs::remove(temp_.path() / "root" / "logs" / "access.log");

        // The account pickers find a system user by the name the server knows it by.
        const auto search = model_->FindSystemAccounts(mode.remoteUser, 1, 10);
        ASSERT_FALSE(search.accounts.empty());
        EXPECT_EQ(search.accounts.front().sid, Sid(kGranted));
    }
}

// One system user signs in with a ticket or with its password to the same server, and the
// authorization file grants both names httpd gives it.
TEST_F(KerberosWeb, PasswordAndTicketReachTheSameUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a system user with a password needs root";
    provider_test::LocalAccounts accounts;
    const std::string password = "Kerb-" + std::to_string(std::random_device()()) + "-Secret7";
    std::string error;
    const std::string user = accounts.AddUser("kim", password, error);
    ASSERT_FALSE(user.empty()) << error;
    realm_->AddUser(user);
    const fs::path ticket = Ticket(user.c_str(), "kim");
    model_->SetPermissions({"site", "/"}, 1,
                           {{{RemoteAccountKind::WindowsAccount, Sid(user.c_str())}, RemoteAccessLevel::ReadOnly}});
    for (const bool upn : {true, false}) {
        SCOPED_TRACE("UseUPNFormat " + std::to_string(upn));
        model_->SetAuthenticationOptions(true, true, true, upn);
        StartOrRestart();
        ASSERT_TRUE(WaitRunning());
        const auto [negotiated, output] = SvnList(ticket);
        EXPECT_EQ(negotiated, 0) << output;
        EXPECT_EQ(SvnBasic(user, password), 0) << ReadAll(temp_.path() / "root" / "logs" / "auth.log");
        // The Basic branch checks the password (PAM's failure delay makes this slow: once).
        if (upn) {
            EXPECT_NE(SvnBasic(user, password + "x"), 0);
        }
    }
}

TEST_F(KerberosWeb, ExpiredTicketAndSilentRealmAreRefusedAndTheServerGoesOn) {
    model_->SetAuthenticationOptions(true, false, true, false);
    model_->StartService(ServerService::Http);
    ASSERT_TRUE(WaitRunning());

    const fs::path shortLived = Ticket(kGranted, "short", std::chrono::seconds(2));
    const fs::path served = Ticket(kGranted, "served");
    ASSERT_EQ(SvnList(served).first, 0) << "this ticket cache now holds the server's ticket too";
    // Past its end and the realm's clock skew allowance.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const auto [expired, expiredOutput] = SvnList(shortLived);
    EXPECT_NE(expired, 0) << expiredOutput;
    EXPECT_TRUE(Running());

    // The realm stops answering: a cache with the server's ticket goes on working, one without
    // cannot get it; the server and its settings are untouched.
    const fs::path fresh = Ticket(kGranted, "fresh");
    const auto before = model_->GetServerSettings();
    realm_->Stop();
    const auto [stillServed, stillOutput] = SvnList(served);
    EXPECT_EQ(stillServed, 0) << stillOutput;
    const auto [noKdc, noKdcOutput] = SvnList(fresh);
    EXPECT_NE(noKdc, 0) << noKdcOutput;
    EXPECT_TRUE(Running());
    EXPECT_EQ(model_->GetServerSettings(), before);
}

TEST_F(KerberosWeb, UnusableKeytabRefusesTheChangeAndTheStart) {
    // A running server with system accounts over Basic only.
    model_->SetAuthenticationOptions(true, true, false, false);
    model_->StartService(ServerService::Http);
    ASSERT_TRUE(WaitRunning());
    const auto before = model_->GetServerSettings();
    const std::string config = ReadAll(Conf() / "httpd.conf");

    // A keytab of another host: turning integrated authentication on is refused with the reason.
    fs::remove(Conf() / "http.keytab");
    realm_->Keytab("HTTP/elsewhere.example", Conf() / "http.keytab");
    const std::string refused = FailureOf([&] { model_->SetAuthenticationOptions(true, true, true, false); });
    EXPECT_NE(refused.find("HTTP/localhost"), std::string::npos) << refused;
    EXPECT_EQ(model_->GetServerSettings(), before);
    EXPECT_EQ(ReadAll(Conf() / "httpd.conf"), config);
    EXPECT_TRUE(Running());

    // Stored settings that need a keytab that is not there: the start fails with ExitCode 2
    // (file not found), and the server does not run on Basic alone.
    model_->StopService(ServerService::Http);
    fs::remove(Conf() / "http.keytab");
    realm_->Keytab("HTTP/localhost", Conf() / "http.keytab");
    model_->SetAuthenticationOptions(true, true, true, false);
    fs::remove(Conf() / "http.keytab");
    const std::string notStarted = FailureOf([&] { model_->StartService(ServerService::Http); });
    EXPECT_NE(notStarted.find("http.keytab"), std::string::npos) << notStarted;
    EXPECT_FALSE(testing_support::LoopbackPortAnswers(port_));
    const provider::ServiceStatus status = provider::QueryService(*provider_->Context(), provider::ServiceId::Web);
    EXPECT_EQ(status.exitCode, 2u);
    EXPECT_EQ(status.state, kServiceStopped);
}

/// What the checks say of keytabs that cannot be used, and that they never make one readable.
TEST(ServiceKeytab, ProblemsAreNamed) {
    std::unique_ptr<TestRealm> realm;
    TESSARO_START_TEST_REALM(realm);
    testing_support::ScopedEnv config("KRB5_CONFIG", realm->Krb5Conf().string());
    testing_support::TempDir folder;
    const fs::path good = folder.path() / "good.keytab";
    realm->Keytab("HTTP/localhost", good);
    EXPECT_FALSE(provider::FindKeytabProblem(good, "localhost")) << "a keytab with the key is usable";

    // A copy of the good keytab with `added` permissions.
    auto copyWith = [&](const char* name, fs::perms added) {
        const fs::path file = folder.path() / name;
        fs::copy_file(good, file);
        fs::permissions(file, added, fs::perm_options::add);
        return file;
    };
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        std::uint32_t code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return folder.path() / "none.keytab"; }, 2, "does not exist"},
        {"world-readable", [&] { return copyWith("open.keytab", fs::perms::others_read); }, 5, "other accounts"},
        {"group-writable", [&] { return copyWith("writable.keytab", fs::perms::group_write); }, 5, "other accounts"},
        {"symbolic link",
         [&] {
             const fs::path link = folder.path() / "link.keytab";
             fs::create_symlink(good, link);
             return link;
         },
         5, "symbolic link"},
        {"another host",
         [&] {
             const fs::path file = folder.path() / "other.keytab";
             realm->Keytab("HTTP/elsewhere.example", file);
             return file;
         },
         1168, "holds no usable key for HTTP/localhost"},
        {"not a keytab",
         [&] {
             const fs::path file = folder.write("text.keytab", "hello\n");
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
             return file;
         },
         1168, "HTTP/localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.make();
        const auto problem = provider::FindKeytabProblem(file, "localhost");
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->code, c.code);
        EXPECT_NE(problem->text.find(c.says), std::string::npos) << problem->text;
    }
    if (::geteuid() == 0) {
        const fs::path foreign = folder.path() / "foreign.keytab";
        fs::copy_file(good, foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 1, 1), 0);
        const auto problem = provider::FindKeytabProblem(foreign, "localhost");
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->text.find("belongs to user id 1"), std::string::npos) << problem->text;

        // Sharing with the workers' group never opens the keytab to others.
        provider::ShareKeytabWithWorkers(good, 33);
        struct stat info {};
        ASSERT_EQ(::stat(good.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_EQ(info.st_gid, 33u);
        EXPECT_FALSE(provider::FindKeytabProblem(good, "localhost"));
    }
}

} // namespace
