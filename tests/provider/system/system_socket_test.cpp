// The socket of a provider running as root: open to every local user, who is then admitted or
// refused by the provider (root, the members of the admin group, the server admins list; no
// one else), and the socket handed over by a socket unit.

#include "platform/wmi/wire_frame.h"
#include "platform/wmi/wire_protocol.h"
#include "provider/core/access.h"
#include "tests/provider/provider_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wire = platform::wmi::wire;
using nlohmann::json;

// Runs arguments[0] with the whole vector as its argument list and stdin closed. Output is piped
// and read to the end, so the child cannot stall on a full pipe. Returns the exit status from
// Wait, or -1 when spawning fails; arguments must not be empty.
int RunQuietly(const std::vector<std::string>& arguments) {
    platform::SpawnRequest request;
    request.program = arguments.front();
    request.arguments = arguments;
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != ERROR_SUCCESS) return -1;
    child.ReadOutput();
    return child.Wait();
}

// useradd and groupadd wait for each other's locks; a concurrent test may hold them briefly.
bool RunRetrying(const std::vector<std::string>& arguments) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (RunQuietly(arguments) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The package's admin group, made for the test when this computer has none.
class AdminGroup {
public:
    // Makes the group only when getgrnam finds none. created_ remembers this, so the destructor
    // deletes only a group that this object made.
    AdminGroup() {
        if (::getgrnam(provider::kAdminGroup)) return;
        created_ = RunRetrying({"groupadd", provider::kAdminGroup});
    }
    ~AdminGroup() {
        if (created_) RunRetrying({"groupdel", provider::kAdminGroup});
    }
    bool Exists() const { return ::getgrnam(provider::kAdminGroup) != nullptr; }

private:
    bool created_ = false;
};

// An account that exists for the test only.
class ThrowAwayUser {
public:
    ThrowAwayUser(const std::string& tag, const std::string& supplementaryGroup = {}) {
        // The name joins "tsro", the tag and the pid modulo 100000; e.g. tag "g" in process
        // 1234567 gives tsrog34567.
        name_ = "tsro" + tag + std::to_string(::getpid() % 100000);
        // useradd makes no home folder (-M) and no group of the user's own (-N), and gives a shell
        // that refuses logins; -G adds the supplementary group.
        std::vector<std::string> arguments = {"useradd", "-M", "-N", "-s", "/usr/sbin/nologin"};
        if (!supplementaryGroup.empty()) arguments.insert(arguments.end(), {"-G", supplementaryGroup});
        arguments.push_back(name_);
        // uid_ is set only when useradd succeeded and the account can be looked up. Uid()
        // dereferences it, so callers check Exists() first, and the destructor removes only an
        // account that was made.
        if (RunRetrying(arguments)) {
            if (const passwd* entry = ::getpwnam(name_.c_str())) uid_ = entry->pw_uid;
        }
    }
    ~ThrowAwayUser() {
        if (uid_) RunRetrying({"userdel", name_});
    }
    uid_t Uid() const { return *uid_; }
    bool Exists() const { return uid_.has_value(); }

private:
    std::string name_;
    std::optional<uid_t> uid_;
};

// The provider's answer to the hello of a client running as `uid` (with that user's groups):
// the answer's type and hresult, or "connect failed: ..." when the socket refused the client.
std::string AnswerTo(uid_t uid, const fs::path& socket) {
    const std::vector<std::uint8_t> hello =
        wire::EncodeFrame({{"type", "hello"}, {"versions", {1}}, {"namespace", "root\\Tessaro"}});
    const passwd* entry = ::getpwuid(uid);
    if (!entry) return "no such user";
    const gid_t gid = entry->pw_gid;
    // getgrouplist fills at most 256 groups and returns a negative result when the user has more.
    std::vector<gid_t> groups(256);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(entry->pw_name, gid, groups.data(), &count) < 0) return "too many groups";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address was zeroed and strncpy copies at most sun_path minus one bytes, so the path stays
    // terminated; a longer path is cut short.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on; a provider that never answers ends the client.
        ::close(pipeFds[0]);
        ::alarm(10);
        // This step is skipped when the client already runs as uid. Groups are set first, then
        // gid, then uid, because once the uid is dropped the process may no longer change its
        // groups or gid.
        if (uid != ::geteuid() && (::setgroups(static_cast<size_t>(count), groups.data()) != 0 ||
                                   ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A failed connect exits with 100 plus errno modulo 100; e.g. EACCES (13) exits with 113,
        // which the parent turns back into strerror(13).
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(100 + errno % 100);
        if (::write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) ::_exit(3);
        std::uint8_t buffer[65536];
        std::size_t have = 0;
        // Reads until the peer closes, the buffer fills, or one whole frame has arrived: four
        // length bytes plus the count that ReadLength gives.
        while (have < sizeof buffer) {
            const ssize_t got = ::read(fd, buffer + have, sizeof buffer - have);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
            if (have >= 4 && have >= 4 + wire::ReadLength(buffer)) break;
        }
        [[maybe_unused]] const auto written = ::write(pipeFds[1], buffer, have);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, such as the alarm, gives -1 and so the answer "client failed -1".
    // Exit 2 means the identity switch failed and exit 3 means a short write.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code >= 100) return std::string("connect failed: ") + std::strerror(code - 100);
    if (code != 0) return "client failed " + std::to_string(code);
    // Only a complete frame counts. The answer is the frame's type, with the hresult appended as "
    // 0x" and eight upper-case hex digits when one is present and parses; Hex below uses the same
    // format, so expected answers compare as plain strings.
    const auto frame = wire::DecodeFrame(bytes);
    if (frame.status != wire::FrameStatus::Complete) return "no answer";
    std::string answer = frame.message.value("type", "");
    if (frame.message.contains("hresult")) {
        if (const auto hr = wire::HResultFromJson(frame.message["hresult"])) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%08X", static_cast<unsigned>(*hr));
            answer += text;
        }
    }
    return answer;
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// lstat reports the path itself, not a link's target; a missing path leaves the zeroed struct and
// gives 0.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SystemSocket : public testing::Test {
protected:
    SystemSocket() {
        // Other users must reach the root through the test's own folder.
        ::chmod(temp_.path().c_str(), 0755);
    }
    fs::path Root() const { return temp_.path() / "root"; }

    testing_support::TempRoot temp_;
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
};

// Needs root to make accounts. The admin list is written by a Provider that lives only inside the
// block, so it is gone before the daemon starts on the same root. The listed user is written as
// "S-1-22-1-" followed by its uid.
TEST_F(SystemSocket, RootDaemonAdmitsRootTheAdminGroupAndTheAdminsListOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as root and make accounts";
    AdminGroup group;
    ThrowAwayUser member("g", provider::kAdminGroup);
    ThrowAwayUser listed("l");
    ThrowAwayUser outsider("o");
    ASSERT_TRUE(group.Exists() && member.Exists() && listed.Exists() && outsider.Exists())
        << "cannot make the test's group and accounts";
    {
        provider::ProviderOptions options;
        options.root = Root();
        options.testMode = true;
        provider::Provider installer(options);
        installer.Context()->Access().SetAdmins({"S-1-22-1-" + std::to_string(listed.Uid())});
    }
    platform::ChildProcess daemon = StartDaemon(Root());
    const provider::RootLayout layout = provider::Layout(Root());
    EXPECT_EQ(Mode(layout.root), 0755u);
    EXPECT_EQ(Mode(layout.runFolder), 0755u);
    // The socket is writable by every local user, so the admission decision falls to the daemon.
    // This is why the outsider gets a refused answer rather than a failed connect.
    EXPECT_EQ(Mode(layout.socket), 0666u);
    EXPECT_EQ(Mode(layout.database), 0600u) << "the state stays root's";

    const std::string welcome = "welcome";
    const std::string denied = "refused " + Hex(WBEM_E_ACCESS_DENIED);
    const struct {
        const char* who;
        uid_t uid;
        std::string answer;
    } cases[] = {
        {"root", 0, welcome},
        {"a supplementary member of the admin group", member.Uid(), welcome},
        {"a user in the server admins list", listed.Uid(), welcome},
        {"anyone else", outsider.Uid(), denied},
    };
    // Each case connects from a forked client that has taken on that user's uid, gid and groups.
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerTo(c.uid, layout.socket), c.answer) << c.who;
    }
    ::kill(daemon.pid(), SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0);
}

// The client binary, run by an ordinary user against a root that root installed, must not start
// the provider itself. It fails, says that only the owner can start it, and no socket or pid file
// appears.
TEST_F(SystemSocket, AUserWhoDoesNotOwnTheRootDoesNotStartItsProvider) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an account";
    ThrowAwayUser user("c");
    ASSERT_TRUE(user.Exists());
    ScopedEnv provider("TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY);
    // Installed by root as the package does; no provider runs yet.
    ASSERT_EQ(RunQuietly({TESSARO_PROVIDER_BINARY, "--root", Root().string(), "--install"}), 0);
    const provider::RootLayout layout = provider::Layout(Root());
    EXPECT_EQ(Mode(layout.root), 0755u) << "local users reach the socket unit's socket";
    EXPECT_EQ(Mode(layout.runFolder), 0755u);
    platform::SpawnRequest request;
    request.program = "setpriv";
    // setpriv switches the real and effective uid to the throwaway user, the gid to 100 and the
    // groups to that user's own before running the client.
    request.arguments = {"setpriv", "--reuid=" + std::to_string(user.Uid()), "--regid=100", "--init-groups",
                         TESSARO_CIM_BINARY, "--root", Root().string(), "get", "Tessaro_VersionInfo=@"};
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    request.workingFolder = "/";
    platform::ChildProcess cim;
    ASSERT_EQ(platform::Spawn(request, cim), ERROR_SUCCESS);
    const std::string output = cim.ReadOutput();
    EXPECT_NE(cim.Wait(), 0);
    EXPECT_NE(output.find("only its owner can start it"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(layout.socket));
    EXPECT_FALSE(fs::exists(layout.pidFile)) << "no provider ran as that user";
}

// systemd-socket-activate owns the socket path and passes the test flag to the provider it starts.
// The provider must serve the socket it is handed and say so in its log. After SIGTERM the socket
// file must remain and no pid file may be left.
TEST_F(SystemSocket, ServesTheSocketASocketUnitHandsOverAndLeavesItThere) {
    InstallRoot(Root());
    const provider::RootLayout layout = provider::Layout(Root());
    platform::SpawnRequest request;
    request.program = "systemd-socket-activate";
    request.arguments = {"systemd-socket-activate", "-l", layout.socket.string(), "-E", "TESSARO_PROVIDER_TEST=1",
                         TESSARO_PROVIDER_BINARY, "--root", Root().string()};
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    platform::ChildProcess activator;
    ASSERT_EQ(platform::Spawn(request, activator), ERROR_SUCCESS) << "systemd-socket-activate cannot be run";
    // The activator listens first; the provider starts on the first connection, in its place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(layout.socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(AnswerTo(::geteuid(), layout.socket), "welcome");
    EXPECT_NE(ReadFile(layout.logFile).find("serving the socket handed over by systemd"), std::string::npos);

    ::kill(activator.pid(), SIGTERM);
    EXPECT_EQ(activator.Wait(), 0);
    EXPECT_TRUE(fs::exists(layout.socket)) << "the socket belongs to the socket unit";
    EXPECT_FALSE(fs::exists(layout.pidFile));
}

} // namespace
} // namespace provider_test
