// System accounts logging in to repositories as in production: the provider as root starts
// the web server (workers as the web server's account) and the checker next to it; real PAM,
// throw-away local users, the real svn client.

#include "platform/wmi/locator.h"
#include "provider/core/provider.h"
#include "provider/services/service_control.h"
#include "tests/provider/auth_checker/local_accounts.h"
#include "tests/provider/provider_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::Object;
using wmi::Value;

// Object path of the web service instance on which the network, authentication and start methods
// are run.
constexpr char kWeb[] = "Tessaro_Service.Name=\"TessaroServer\"";

std::string ReadFile(const fs::path& file) {
    // Binary mode keeps every byte, so a secret is found in any file and not only in text files.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files below `folder` (and the command lines and environments of `pids`) that hold `secret`.
std::vector<std::string> Holders(const fs::path& folder, const std::vector<pid_t>& pids, const std::string& secret) {
    // The error_code forms end the walk at the first error instead of throwing; a folder that
    // cannot be opened yields no paths.
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error) && ReadFile(it->path()).find(secret) != std::string::npos) {
            found.push_back(it->path().string());
        }
    }
    // Each pid's cmdline and environ are checked; for -1 or a process that is gone, the read gives
    // an empty string and so no match.
    for (const pid_t pid : pids) {
        for (const char* part : {"cmdline", "environ"}) {
            const fs::path file = fs::path("/proc") / std::to_string(pid) / part;
            if (ReadFile(file).find(secret) != std::string::npos) found.push_back(file.string());
        }
    }
    return found;
}

// Reads a pid file and returns -1 when the file is missing or does not start with a number, which
// callers catch with a > 0 test.
pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// Each test makes four local users and a group, runs an in-process provider on a fresh root and
// drives it through the management interface; TearDown stops the web service and checks that no
// child outlived it.
class SystemLogins : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            if (std::getenv("CI")) FAIL() << "system account logins are tested as root under CI";
            GTEST_SKIP() << "needs root: it makes local users and runs the web service as in production";
        }
        // The web server's workers run as an ordinary account.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        std::string error;
        alice_ = accounts_.AddUser("alice", kAlice, error);
        bob_ = accounts_.AddUser("bob", kBob, error);
        carol_ = accounts_.AddUser("carol", kCarol, error);
        dave_ = accounts_.AddUser("dave", kDave, error);
        devs_ = accounts_.AddGroup("devs", error);
        // Alice gets the rule that lets her commit, bob gets no rule, carol gets a locked account,
        // and dave is only a member of devs, whose rule lets him read.
        ASSERT_TRUE(!alice_.empty() && !bob_.empty() && !carol_.empty() && !dave_.empty() && !devs_.empty()) << error;
        ASSERT_EQ(Shell("usermod -aG " + Quote(devs_) + " " + Quote(dave_)).status, 0);
        ASSERT_EQ(Shell("usermod -L " + Quote(carol_)).status, 0);

        provider::ProviderOptions options;
        options.root = root();
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        // Connects to the provider's namespace inside this process, so the method calls below run
        // on server_ directly.
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    void TearDown() override {
        if (server_) {
            // Exceptions are swallowed so the pid checks below still run when the stop fails or
            // the service never started.
            try {
                provider::StopService(*server_->Context(), provider::ServiceId::Web);
            } catch (const std::exception&) {
            }
        }
        for (const char* name : {"httpd.pid", "authcheck.pid"}) {
            const pid_t pid = PidIn(root() / "run" / name);
            // Signal 0 only tests whether the process exists; a survivor is a failure, and it is
            // killed so it does not outlive the test.
            if (pid > 0 && ::kill(pid, 0) == 0) {
                ADD_FAILURE() << name << " still runs after the web service stopped";
                ::kill(pid, SIGKILL);
            }
        }
    }
    fs::path root() const { return temp_.path() / "root"; }

    Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    // A permission entry that names its account by SID alone, with the given access level.
    Object Entry(const std::string& sid, std::uint32_t level) {
        Object account = services_->GetClass("Tessaro_WindowsAccount")->SpawnInstance();
        account.Put("SID", Value::String(sid));
        Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
        entry.Put("Account", Value::EmbeddedObject(account));
        entry.Put("AccessLevel", Value::UInt32(level));
        return entry;
    }
    void Serve(std::uint16_t port) {
        Object network = In("Tessaro_Service", "SetNetworkOptions");
        network.Put("UseSecureConnection", Value::Boolean(false));
        network.Put("Port", Value::UInt32(port));
        network.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
        services_->ExecMethod(kWeb, "SetNetworkOptions", network, {});
        Object auth = In("Tessaro_Service", "SetAuthenticationOptions");
        auth.Put("AuthType", Value::UInt32(1));
        auth.Put("WindowsBasic", Value::Boolean(true));
        services_->ExecMethod(kWeb, "SetAuthenticationOptions", auth, {});

        Object create = In("Tessaro_Repository", "Create");
        create.Put("Name", Value::String("proj"));
        services_->ExecMethod("Tessaro_Repository", "Create", create, {});
        Object rules = In("Tessaro_Repository", "SetSecurity");
        rules.Put("Path", Value::String("/"));
        // SIDs are built from alice's uid and devs' gid; the tests expect level 2 to let alice
        // commit and level 1 to let the group's members read but not write.
        rules.Put("Permissions",
                  Value::ObjectArray({Entry("S-1-22-1-" + std::to_string(LocalAccounts::Uid(alice_)), 2),
                                      Entry("S-1-22-2-" + std::to_string(LocalAccounts::Gid(devs_)), 1)}));
        services_->ExecMethod("Tessaro_Repository.Name=\"proj\"", "SetSecurity", rules, {});
        services_->ExecMethod(kWeb, "StartService", std::nullopt, {});
    }
    // The credentials go on the client's command line with no cache, and its own config folder
    // keeps the user's svn settings out; Holders checks only the server's processes, not this
    // client.
    Output Svn(const std::string& arguments, const std::string& user, const std::string& password) {
        return Shell("svn --non-interactive --no-auth-cache --config-dir " + Quote((temp_.path() / "svn").string()) +
                     " --username " + Quote(user) + " --password " + Quote(password) + " " + arguments);
    }
    std::string AuthLog() const { return ReadFile(root() / "logs" / "auth.log"); }

    static constexpr const char* kAlice = "Alice-pw-7Qz";
    static constexpr const char* kAliceNew = "Alice-new-pw-2Hd";
    static constexpr const char* kBob = "Bob-pw-3Kx";
    static constexpr const char* kCarol = "Carol-pw-5Vn";
    static constexpr const char* kDave = "Dave-pw-9Lm";

    testing_support::TempRoot temp_;
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    ScopedEnv binary_{"TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY};
    ScopedEnv checker_{"TESSARO_AUTHCHECK_PROGRAM", TESSARO_AUTHCHECK_BINARY};
    ScopedEnv refresh_{"TESSARO_GROUP_REFRESH_SECONDS", "1"};
    // Members are destroyed in reverse order, so the services and provider go before the local
    // accounts are deleted, and the temporary folder, declared first, goes last.
    LocalAccounts accounts_;
    std::string alice_, bob_, carol_, dave_, devs_;
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
};

TEST_F(SystemLogins, PermittedAccountsWorkAndEveryRefusalIsLoggedWithItsReason) {
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    Serve(port);
    ASSERT_TRUE(testing_support::LoopbackPortAnswers(port));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svn/proj";

    // Three runs as alice: a listing, a commit and another listing.
    const Output listed = Svn("ls " + url, alice_, kAlice);
    EXPECT_EQ(listed.status, 0) << listed.text;
    const Output committed = Svn("mkdir -m 'First folder.' " + url + "/trunk", alice_, kAlice);
    EXPECT_EQ(committed.status, 0) << committed.text;
    // Again: answered from the module's memory of the verdict, still correct.
    EXPECT_EQ(Svn("ls " + url + "/trunk", alice_, kAlice).status, 0);
    // Every request of the three runs carried the password; PAM saw it once.
    const std::string accepted = "user '" + alice_ + "' from 127.0.0.1: password accepted";
    const std::string log = AuthLog();
    std::size_t checks = 0;
    // Counts each occurrence of the accepted line; exactly one means PAM was asked once for all
    // three runs.
    for (std::size_t at = log.find(accepted); at != std::string::npos; at = log.find(accepted, at + 1)) ++checks;
    EXPECT_EQ(checks, 1u) << log;

    // Each refusal must appear in the checker's log; bob's password is right but he has no rule,
    // so his line is an accepted password.
    const struct {
        std::string user;
        std::string password;
        const char* reason;  // in the checker's log; nullptr: authenticated, but not permitted
    } refusals[] = {
        {alice_, "not-her-password", "refused: wrong password"},
        {bob_, kBob, nullptr},
        {carol_, kCarol, "refused: account locked"},
        {"root", "any-root-password", "refused: system account refused"},
        {accounts_.Prefix() + "nobody", "whatever-1", "refused: unknown user"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.user);
        const Output refused = Svn("ls " + url, c.user, c.password);
        EXPECT_NE(refused.status, 0) << refused.text;
        const std::string line = "user '" + c.user + "' from 127.0.0.1: " + (c.reason ? c.reason : "password accepted");
        EXPECT_NE(AuthLog().find(line), std::string::npos) << line << "\n" << AuthLog();
        if (!c.reason) {
            // "orbidden" matches both "Forbidden" and "forbidden" in svn's output.
            EXPECT_NE(refused.text.find("orbidden"), std::string::npos) << refused.text;
        }
    }

    // A remembered verdict dies with the password it was made for, and with the account's lock.
    FILE* input = ::popen("chpasswd", "w");
    ASSERT_TRUE(input);
    std::fprintf(input, "%s:%s\n", alice_.c_str(), kAliceNew);
    ASSERT_EQ(::pclose(input), 0);
    // The old password must fail at once after chpasswd, although a verdict for alice was
    // remembered.
    EXPECT_NE(Svn("ls " + url, alice_, kAlice).status, 0) << "the old password is refused at once";
    EXPECT_EQ(Svn("ls " + url, alice_, kAliceNew).status, 0);
    ASSERT_EQ(Shell("usermod -L " + Quote(alice_)).status, 0);
    EXPECT_NE(Svn("ls " + url, alice_, kAliceNew).status, 0) << "a locked account is refused at once";

    // The web service warned that the passwords travel unencrypted.
    const std::string providerLog = ReadFile(root() / "logs" / "provider.log");
    // Basic logins over plain HTTP make the web service warn in the provider log.
    EXPECT_NE(providerLog.find("travel unencrypted"), std::string::npos) << providerLog;

    // No password anywhere in the server's files, nor in its processes' command lines or
    // environments.
    const std::vector<pid_t> pids = {PidIn(root() / "run" / "httpd.pid"), PidIn(root() / "run" / "authcheck.pid")};
    // Every secret of this test, refused ones included, is looked for in all files below the root
    // and in both server processes; a failure prints where it was found.
    for (const char* secret : {kAlice, kAliceNew, kBob, kCarol, "not-her-password", "any-root-password"}) {
        EXPECT_EQ(Holders(root(), pids, secret), std::vector<std::string>{}) << secret;
    }
}

// Dave reads only through devs; after gpasswd removes him, the server must notice by itself, with
// no call made to the provider.
TEST_F(SystemLogins, AUnixGroupsMembershipChangeReachesTheServerBySelf) {
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    Serve(port);
    ASSERT_TRUE(testing_support::LoopbackPortAnswers(port));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svn/proj";

    const Output member = Svn("ls " + url, dave_, kDave);
    ASSERT_EQ(member.status, 0) << "the group grants reading: " << member.text;
    EXPECT_NE(Svn("mkdir -m no " + url + "/x", dave_, kDave).status, 0) << "but not writing";

    ASSERT_EQ(Shell("gpasswd -d " + Quote(dave_) + " " + Quote(devs_)).status, 0);
    // Polls every 250 ms for up to 20 s until a listing by dave fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Output after;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        after = Svn("ls " + url, dave_, kDave);
    } while (after.status == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_NE(after.status, 0) << "a former member keeps reading";
    EXPECT_NE(after.text.find("orbidden"), std::string::npos) << after.text;
    EXPECT_NE(AuthLog().find("the members of Unix groups changed"), std::string::npos) << AuthLog();
}

TEST_F(SystemLogins, ACheckerThatDiesWhileTheWebServerRunsIsStartedAgain) {
    const std::uint16_t port = testing_support::FreeLoopbackPort();
    Serve(port);
    ASSERT_TRUE(testing_support::LoopbackPortAnswers(port));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svn/proj";
    const fs::path pidFile = root() / "run" / "authcheck.pid";

    // Kills the checker twice; each time a new pid must appear in the pid file within 15 s, differ
    // from the killed one and name a live process.
    pid_t killed = PidIn(pidFile);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_GT(killed, 0);
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        const auto killedAt = std::chrono::steady_clock::now();
        const auto deadline = killedAt + std::chrono::seconds(15);
        pid_t next = -1;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            next = PidIn(pidFile);
        } while ((next <= 0 || next == killed || ::kill(next, 0) != 0) && std::chrono::steady_clock::now() < deadline);
        ASSERT_NE(next, killed) << "no new checker";
        // The next check wants at least 500 ms from kill to new checker the first time and 1000 ms
        // the second (500 << round), so the wait doubles.
        ASSERT_EQ(::kill(next, 0), 0);
        // A checker that died soon after it was started again waits longer.
        EXPECT_GE(std::chrono::steady_clock::now() - killedAt, std::chrono::milliseconds(500 << round));
        killed = next;
    }
    // Logins that need the checker work again (dave's is the first of his).
    const Output member = Svn("ls " + url, dave_, kDave);
    EXPECT_EQ(member.status, 0) << member.text;

    const std::string log = ReadFile(root() / "logs" / "provider.log");
    std::size_t lines = 0;
    // Counts the "ended unexpectedly" lines in the provider log; the two kills must leave exactly
    // two.
    for (std::size_t at = log.find("ended unexpectedly"); at != std::string::npos; at = log.find("ended unexpectedly", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << "one line for each end:\n" << log;
    // TearDown: stopping the web service stops the checker started again.
}

} // namespace
} // namespace provider_test
