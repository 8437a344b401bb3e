// The real checker program on a socket of a temporary folder: who may ask, what malformed
// requests get, and the system account rule read live from the root's registry.

#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "provider/auth_checker/protocol.h"
#include "provider/core/install.h"
#include "provider/services/auth_checker_service.h"
#include "tests/provider/auth_checker/local_accounts.h"
#include "tests/provider/provider_harness.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;

// Opens a stream socket to `socket` and returns its descriptor, or -1 when nothing listens there;
// sun_path is zero-filled and copied with one byte to spare, so it always ends in a NUL, and a
// longer path is cut short.
int Connect(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` and reads everything until the checker closes the connection.
std::string Exchange(const fs::path& socket, const std::string& bytes, bool closeWriteSide = true) {
    // "<no connection>" can never equal a checker answer, so a checker that never came up fails
    // the comparisons instead of hanging them.
    const int fd = Connect(socket);
    if (fd < 0) return "<no connection>";
    // After 30 seconds without data the read fails and the loop below ends, so a checker that
    // keeps the connection open cannot stall the test forever.
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (!bytes.empty()) (void)!::write(fd, bytes.data(), bytes.size());
    // Shutting the write side gives the checker end of file right after the request; passing false
    // leaves it open, as a peer that simply stops sending would.
    if (closeWriteSide) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[512];
    // Reads until the checker closes (0) or the timeout or an error hits (-1), keeping every byte,
    // so the trailing newline stays part of the answer.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary folder and its own checker process, started in SetUp and
// stopped again in TearDown.
class CheckerProcess : public testing::Test {
protected:
    void SetUp() override {
        // A non-root run is skipped outside CI but fails under CI, so these tests cannot silently
        // stop running there.
        if (::geteuid() != 0) {
            if (std::getenv("CI")) FAIL() << "the checker tests run as root under CI";
            GTEST_SKIP() << "needs root: it acts as another user and reads the shadow database";
        }
        // Others reach the socket's folder, so that the checker itself must turn them away.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(root() / "run");
        platform::SpawnRequest request;
        request.program = TESSARO_AUTHCHECK_BINARY;
        request.arguments = {request.program, "--root",   root().string(), "--socket",
                             socket().string(), "--refresh-seconds", "0"};
        request.input = platform::StdinMode::Null;
        ASSERT_EQ(platform::Spawn(request, checker_), ERROR_SUCCESS);
        // Polls up to 200 times 20 ms, about four seconds, until the socket accepts; if it never
        // does, Exchange answers "<no connection>" and the tests fail there.
        for (int i = 0; i < 200; ++i) {
            if (const int fd = Connect(socket()); fd >= 0) {
                ::close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // SIGTERM, then Wait reaps the child; the valid check covers a SetUp that skipped or failed
    // before Spawn.
    void TearDown() override {
        if (checker_.valid()) {
            ::kill(checker_.pid(), SIGTERM);
            checker_.Wait();
        }
    }
    fs::path root() const { return temp_.path() / "root"; }
    fs::path socket() const { return temp_.path() / "auth" / "checker.sock"; }
    // The checker writes its log below the root it was given, so each test reads only the lines of
    // its own process.
    std::string Log() const { return ReadFile(root() / "logs" / "auth.log"); }

    testing_support::TempRoot temp_;
    platform::ChildProcess checker_;
};

TEST_F(CheckerProcess, OnlyAdmittedPeersMayAskAndMalformedRequestsGetAnErrorWithoutHarm) {
    const std::string token = authcheck::EncodeRequest({authcheck::Kind::Token, "root", "", ""});
    // Another account: the socket is open to it, the checker is not.
    const pid_t child = ::fork();
    // The child drops to group and user 65534 before connecting and reports through its exit code,
    // since an assertion in a forked child would not reach the parent; a failed drop exits with 2.
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(Exchange(socket(), token) == "ERR not allowed\n" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a peer of another uid is turned away";

    const std::string good = authcheck::EncodeRequest({authcheck::Kind::Check, "nobody-here", "pw", "::1"});
    // Four refusals: an unknown kind byte, a user field of 65535 bytes (0xffff), which the
    // 256-byte log line below expects, a good request with bytes after it, and one cut after nine
    // bytes.
    for (const std::string& bad : {std::string("Z"), std::string("C\xff\xff", 3) + std::string(70000, 'a'),
                                   good + "trailing", good.substr(0, 9)}) {
        EXPECT_EQ(Exchange(socket(), bad), "ERR malformed request\n") << bad.size();
    }
    // A peer that sends half a request and then nothing is given up on.
    EXPECT_EQ(Exchange(socket(), good.substr(0, 4), false), "ERR malformed request\n");

    // No such account exists, so even a token request is answered with that reason.
    EXPECT_EQ(Exchange(socket(), authcheck::EncodeRequest({authcheck::Kind::Token, "tsr-pam-no-such-user", "", ""})),
              "NO unknown user\n");
    const std::string log = Log();
    EXPECT_NE(log.find("refused a connection of uid 65534"), std::string::npos) << log;
    EXPECT_NE(log.find("malformed request of uid 0: the user name is longer than 256 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("malformed request of uid 0: bytes follow the request"), std::string::npos) << log;
}

TEST_F(CheckerProcess, SystemAccountsFollowTheRegistryValueOnEveryRequest) {
    const std::string token = authcheck::EncodeRequest({authcheck::Kind::Token, "root", "", ""});
    // Before the registry value is set, root is refused as a system account.
    EXPECT_EQ(Exchange(socket(), token), "NO system account refused\n");

    // Points this process's registry calls at the same root the checker was started with, so the
    // value written below is the one it reads.
    ScopedEnv registryRoot("TESSARO_ROOT", root().string());
    platform::registry::Key key;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Hive::LocalMachine, provider::kServerConfigurationKey,
                                              platform::registry::Access::ReadWrite, key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword(provider::kAllowSystemAccountLoginsValue, 1), ERROR_SUCCESS);
    // No restart happens between the writes, so the changed verdicts show that the value is read
    // on each request.
    const std::string allowed = Exchange(socket(), token);
    EXPECT_EQ(allowed.rfind("OK ", 0), 0u) << allowed;
    // "OK " plus a 64-character token plus the newline: 3 + 64 + 1 = 68 bytes.
    EXPECT_EQ(allowed.size(), 3u + 64u + 1u) << allowed;
    EXPECT_EQ(Exchange(socket(), token), allowed) << "the token stays while the account does not change";

    ASSERT_EQ(key.SetDword(provider::kAllowSystemAccountLoginsValue, 0), ERROR_SUCCESS);
    EXPECT_EQ(Exchange(socket(), token), "NO system account refused\n");
}

TEST_F(CheckerProcess, TheTokenChangesWithThePasswordAndTheLock) {
    LocalAccounts accounts;
    std::string error;
    const std::string user = accounts.AddUser("token", "first-Secret-1", error);
    ASSERT_FALSE(user.empty()) << error;
    const std::string token = authcheck::EncodeRequest({authcheck::Kind::Token, user, "", ""});
    const std::string first = Exchange(socket(), token);
    ASSERT_EQ(first.rfind("OK ", 0), 0u) << first;

    // The new password goes in through chpasswd's standard input; the same token request must then
    // return a different token.
    FILE* input = ::popen("chpasswd", "w");
    ASSERT_TRUE(input);
    std::fprintf(input, "%s:second-Secret-2\n", user.c_str());
    ASSERT_EQ(::pclose(input), 0);
    const std::string second = Exchange(socket(), token);
    ASSERT_EQ(second.rfind("OK ", 0), 0u) << second;
    EXPECT_NE(second, first);

    // Locking the account turns the token request into a refusal that names the lock.
    ASSERT_EQ(Shell("usermod -L " + Quote(user)).status, 0);
    EXPECT_EQ(Exchange(socket(), token), "NO account locked\n");
}

TEST_F(CheckerProcess, PasswordChecksGiveTheirRealReasons) {
    LocalAccounts accounts;
    std::string error;
    const std::string user = accounts.AddUser("reasons", "Reasons-pw-4Tb", error);
    ASSERT_FALSE(user.empty()) << error;
    const auto check = [&](const std::string& password) {
        return Exchange(socket(), authcheck::EncodeRequest({authcheck::Kind::Check, user, password, "192.0.2.1"}));
    };
    EXPECT_EQ(check("Reasons-pw-4Tb").rfind("OK ", 0), 0u);
    EXPECT_EQ(check("Reasons-pw-wrong"), "NO wrong password\n");
    // PAM's account step: the password must be changed first.
    ASSERT_EQ(Shell("chage -d 0 " + Quote(user)).status, 0);
    // With the last change date set to 0 the right password is refused as expired; after usermod
    // -e 1 the account itself counts as expired, and each outcome leaves its own log line.
    EXPECT_EQ(check("Reasons-pw-4Tb"), "NO password expired\n");
    ASSERT_EQ(Shell("usermod -e 1 " + Quote(user)).status, 0);
    EXPECT_EQ(check("Reasons-pw-4Tb"), "NO account expired\n");
    const std::string log = Log();
    for (const char* reason : {"password accepted", "refused: wrong password", "refused: password expired",
                               "refused: account expired"}) {
        EXPECT_NE(log.find("user '" + user + "' from 192.0.2.1: " + reason), std::string::npos) << reason << "\n" << log;
    }
}

TEST_F(CheckerProcess, GuessingIsSlowedDownPerUser) {
    const std::string request =
        authcheck::EncodeRequest({authcheck::Kind::Check, "tsr-pam-guessed", "guess", "198.51.100.9"});
    std::vector<std::thread> guesses;
    // Five failed checks for one unknown user, sent from parallel threads; each is still answered
    // as an unknown user.
    for (int i = 0; i < 5; ++i) guesses.emplace_back([&] { EXPECT_EQ(Exchange(socket(), request), "NO unknown user\n"); });
    for (auto& guess : guesses) guess.join();
    const auto started = std::chrono::steady_clock::now();
    // The sixth is refused as rate limited in under a second, which shows it was turned away
    // without a real password check.
    EXPECT_EQ(Exchange(socket(), request), "NO rate limited\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "answered without a check";
    EXPECT_NE(Log().find("user 'tsr-pam-guessed' from 198.51.100.9: refused: rate limited"), std::string::npos);
}

} // namespace
} // namespace provider_test
