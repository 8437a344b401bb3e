// The three services through the provider in this process, with the real web server and the
// Subversion command-line client.

#include "platform/wmi/locator.h"
#include "provider/core/install.h"
#include "provider/core/provider.h"
#include "provider/services/service_control.h"
#include "tests/provider/provider_commands.h"
#include "tests/provider/provider_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace provider_test {
namespace {

namespace fs = std::filesystem;
namespace wmi = platform::wmi;
using wmi::CallFailure;
using wmi::Object;
using wmi::Value;
using testing_support::FreeLoopbackPort;
using testing_support::LoopbackPortAnswers;

// Object path of the single web service instance that every call in these tests addresses.
constexpr char kWeb[] = "Tessaro_Service.Name=\"TessaroServer\"";

// A listening socket on 127.0.0.1 (port 0: any free port).
int Listen(std::uint16_t port) {
    // Port 0 lets the kernel choose, and PortOf reads the choice back. On a bind or listen failure
    // the socket is closed and -1 returned, so callers check with ASSERT_GE.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the bound port through getsockname, converted from network byte order.
std::uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The status line and headers of a plain GET.
std::string HttpHead(std::uint16_t port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, count);
        }
    }
    ::close(fd);
    return response.substr(0, response.find("\r\n\r\n"));
}

// A missing or empty file leaves -1, so callers treat any value that is not positive as no
// process.
pid_t PidIn(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// Fixture that runs the provider inside this process, or in its own daemon after SwitchToDaemon,
// on a temporary root. It drives services through the WMI-style interface and leaves no started
// process behind.
class Services : public testing::Test {
protected:
    Services() {
        // The web server's workers run as an ordinary account when the tests run as root.
        fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        Open();
    }
    // Shutdown runs in layers: a daemon is asked to stop the web server, then sent SIGTERM and
    // awaited; an in-process provider stops each of the three services; finally any process still
    // named in a pid file is killed. Errors are swallowed because a destructor must not throw.
    ~Services() override {
        if (daemon_.valid()) {
            try {
                services_->ExecMethod(kWeb, "StopService", std::nullopt, {});
            } catch (const std::exception&) {
            }
            ::kill(daemon_.pid(), SIGTERM);
            daemon_.Wait();
        }
        if (server_) {
            for (const auto id : {provider::ServiceId::Web, provider::ServiceId::Jobs, provider::ServiceId::Halyx}) {
                try {
                    provider::StopService(*server_->Context(), id);
                } catch (const std::exception&) {
                }
            }
        }
        // The last resort covers services whose stop call failed or which a daemon left running.
        for (const char* name : {"httpd.pid", "tsrojobsvc.pid", "halyxsvc.pid"}) {
            const pid_t pid = PidIn(root() / "run" / name);
            if (pid > 0) ::kill(pid, SIGKILL);
        }
    }

    // services_ is dropped before server_ because it was connected through the provider that
    // server_ owns. Calling Open again reopens the same root with a new provider.
    void Open() {
        services_.reset();
        server_.reset();
        provider::ProviderOptions options;
        options.root = root();
        options.testMode = true;
        server_ = std::make_unique<provider::Provider>(options);
        services_ = provider::InProcessLocator(*server_).ConnectServer("\\\\.\\root\\Tessaro", {});
    }
    fs::path root() const { return temp_.path() / "root"; }

    // Input parameters are spawned from the class's method definition, so only parameters that
    // method declares can be filled.
    Object In(const std::string& cls, const std::string& method) {
        return services_->GetClass(cls)->GetMethod(method).SpawnInParameters();
    }
    void Call(const std::string& path, const std::string& method) { services_->ExecMethod(path, method, std::nullopt, {}); }
    Object State(const std::string& path) { return services_->GetInstance(path); }
    // Plain HTTP on the given port, bound to loopback only, so the tests never listen on outside
    // addresses.
    void ListenOn(std::uint32_t port) {
        Object in = In("Tessaro_Service", "SetNetworkOptions");
        in.Put("UseSecureConnection", Value::Boolean(false));
        in.Put("Port", Value::UInt32(port));
        in.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
        services_->ExecMethod(kWeb, "SetNetworkOptions", in, {});
    }
    void CreateUser(const std::string& name, const std::string& password) {
        Object in = In("Tessaro_User", "Create");
        in.Put("Name", Value::String(name));
        in.Put("Password", Value::String(password));
        services_->ExecMethod("Tessaro_User", "Create", in, {});
    }
    // Creates the repository and gives one user access level 2 at "/", which the first test shows
    // is enough to commit. Users not in the rule are refused.
    void CreateRepository(const std::string& name, const std::string& reader) {
        Object create = In("Tessaro_Repository", "Create");
        create.Put("Name", Value::String(name));
        services_->ExecMethod("Tessaro_Repository", "Create", create, {});
        Object account = services_->GetClass("Tessaro_User")->SpawnInstance();
        account.Put("Name", Value::String(reader));
        Object entry = services_->GetClass("Tessaro_PermissionEntry")->SpawnInstance();
        entry.Put("Account", Value::EmbeddedObject(account));
        entry.Put("AccessLevel", Value::UInt32(2));
        Object rules = In("Tessaro_Repository", "SetSecurity");
        rules.Put("Path", Value::String("/"));
        rules.Put("Permissions", Value::ObjectArray({entry}));
        // The instance path quotes the repository name, as in Tessaro_Repository.Name="proj".
        services_->ExecMethod("Tessaro_Repository.Name=\"" + name + "\"", "SetSecurity", rules, {});
    }
    // Non-interactive, with no credential cache and a private config folder, so the user's own svn
    // settings and stored passwords play no part. The arguments are single-quoted for the shell.
    Output Svn(const std::string& arguments, const std::string& user, const std::string& password) {
        return Shell("svn --non-interactive --no-auth-cache --config-dir '" + (temp_.path() / "svn-config").string() +
                     "' --username '" + user + "' --password '" + password + "' " + arguments);
    }

    // Serves the root from a provider daemon of its own instead of this process.
    void SwitchToDaemon() {
        // The in-process provider is destroyed before the daemon starts on the same root, so only
        // one provider serves it. The connection then goes through the real locator.
        services_.reset();
        server_.reset();
        daemon_ = StartDaemon(root());
        services_ = wmi::RealLocator().ConnectServer("\\\\.\\root\\Tessaro", {});
    }

    testing_support::TempRoot temp_;
    // Both variables are set for the fixture's lifetime, before any provider is created, because
    // members are constructed in declaration order.
    ScopedEnv testFlag_{"TESSARO_PROVIDER_TEST", "1"};
    ScopedEnv binary_{"TESSARO_PROVIDER", TESSARO_PROVIDER_BINARY};
    std::unique_ptr<provider::Provider> server_;
    std::shared_ptr<wmi::Services> services_;
    // Valid only after SwitchToDaemon, which is what the destructor checks.
    platform::ChildProcess daemon_;
};

TEST_F(Services, WebServerServesPermittedUsersAndSurvivesTheProvider) {
    const std::uint16_t port = FreeLoopbackPort();
    ListenOn(port);
    CreateUser("alice", "alice-secret");
    CreateUser("bob", "bob-secret");
    CreateRepository("proj", "alice");

    Call(kWeb, "StartService");
    // 4 is the state this code expects after a successful start, and 1 after a stop.
    EXPECT_EQ(State(kWeb).Get("ServiceState").GetUInt32(), 4u);
    // The rest of the test needs a server that answers, so it stops here otherwise.
    ASSERT_TRUE(LoopbackPortAnswers(port));
    // The process id is kept so later steps can show that the same httpd is still running.
    const pid_t pid = PidIn(root() / "run" / "httpd.pid");

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/svn/proj";
    const std::string checkout = "checkout " + url + " '" + (temp_.path() / "wc").string() + "'";
    const Output good = Svn(checkout, "alice", "alice-secret");
    EXPECT_EQ(good.status, 0) << good.text;
    EXPECT_TRUE(fs::is_directory(temp_.path() / "wc" / ".svn"));
    const Output commit = Svn("mkdir -m 'First folder.' " + url + "/trunk", "alice", "alice-secret");
    EXPECT_EQ(commit.status, 0) << "the web server may write to the repository: " << commit.text;
    // A repository that appears while the server runs is writable at once.
    CreateRepository("later", "alice");
    const Output laterCommit =
        Svn("mkdir -m 'First folder.' http://127.0.0.1:" + std::to_string(port) + "/svn/later/trunk", "alice",
            "alice-secret");
    EXPECT_EQ(laterCommit.status, 0) << laterCommit.text;
    // A wrong password fails authentication. bob authenticates but is not in the repository's
    // rules, so the server answers forbidden.
    const Output wrong = Svn("ls " + url, "alice", "not-her-password");
    EXPECT_NE(wrong.status, 0) << wrong.text;
    const Output other = Svn("ls " + url, "bob", "bob-secret");
    EXPECT_NE(other.status, 0) << other.text;
    EXPECT_NE(other.text.find("forbidden"), std::string::npos) << other.text;

    // Refused settings leave the running server alone.
    Object bad = In("Tessaro_Service", "SetNetworkOptions");
    bad.Put("UseSecureConnection", Value::Boolean(false));
    // 70000 is beyond the 16-bit port range, so the change is refused.
    bad.Put("Port", Value::UInt32(70000));
    EXPECT_THROW(services_->ExecMethod(kWeb, "SetNetworkOptions", bad, {}), CallFailure);
    // The refused change neither restarted nor stopped httpd.
    EXPECT_EQ(PidIn(root() / "run" / "httpd.pid"), pid);
    EXPECT_TRUE(LoopbackPortAnswers(port));

    // The server outlives the provider; another provider process finds it again.
    SwitchToDaemon();
    // The daemon reports the web server running with the same pid, which it found again from the
    // pid file.
    EXPECT_EQ(State(kWeb).Get("ServiceState").GetUInt32(), 4u);
    EXPECT_EQ(PidIn(root() / "run" / "httpd.pid"), pid);

    // HTTPS with the server certificate, and plain HTTP redirected to it.
    const fs::path tls = root() / "conf" / "tls";
    fs::create_directories(tls);
    const Output certificate = Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                     "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                     (tls / "server.key").string() + "' -out '" + (tls / "server.crt").string() + "'");
    ASSERT_EQ(certificate.status, 0) << certificate.text;
    const std::uint16_t securePort = FreeLoopbackPort();
    Object secure = In("Tessaro_Service", "SetNetworkOptions");
    secure.Put("UseSecureConnection", Value::Boolean(true));
    secure.Put("Port", Value::UInt32(securePort));
    secure.Put("ListenIPAddressesArray", Value::StringArray({"127.0.0.1"}));
    secure.Put("RedirectToHTTPS", Value::Boolean(true));
    services_->ExecMethod(kWeb, "SetNetworkOptions", secure, {});
    // The new network settings take effect only after the restart.
    Call(kWeb, "RestartService");
    EXPECT_EQ(State(kWeb).Get("ServiceState").GetUInt32(), 4u);
    const std::string secureUrl = "https://127.0.0.1:" + std::to_string(securePort) + "/svn/proj";
    const Output overTls =
        Svn("ls --trust-server-cert-failures=unknown-ca,cn-mismatch,other " + secureUrl, "alice", "alice-secret");
    EXPECT_EQ(overTls.status, 0) << overTls.text;
    // The old plain port now answers with a permanent redirect whose location carries the secure
    // port and the same path.
    const std::string redirect = HttpHead(port, "/svn/proj");
    EXPECT_NE(redirect.find(" 301 "), std::string::npos) << redirect;
    EXPECT_NE(redirect.find(":" + std::to_string(securePort) + "/svn/proj"), std::string::npos) << redirect;

    Call(kWeb, "StopService");
    const Object stopped = State(kWeb);
    // A clean stop reports state 1 with exit code 0, and neither port answers afterwards.
    EXPECT_EQ(stopped.Get("ServiceState").GetUInt32(), 1u);
    EXPECT_EQ(stopped.Get("ExitCode").GetUInt32(), 0u);
    EXPECT_FALSE(LoopbackPortAnswers(port));
    EXPECT_FALSE(LoopbackPortAnswers(securePort));
}

TEST_F(Services, AWebServerThatCannotStartReportsWhy) {
    // Selected addresses without any address would leave nothing to listen on: refused.
    Object none = In("Tessaro_Service", "SetNetworkOptions");
    none.Put("UseSecureConnection", Value::Boolean(false));
    none.Put("Port", Value::UInt32(FreeLoopbackPort()));
    none.Put("ListenIPAddressesArray", Value::StringArray({}));
    // CodeOf returns the error code of the refused call: an empty address list is invalid.
    EXPECT_EQ(CodeOf([&] { services_->ExecMethod(kWeb, "SetNetworkOptions", none, {}); }), WBEM_E_INVALID_PARAMETER);

    // A port another program listens on is refused when it is chosen...
    const int busy = Listen(0);
    ASSERT_GE(busy, 0);
    const std::uint16_t port = PortOf(busy);
    // The port is probed when it is chosen, so the busy port is refused.
    EXPECT_EQ(CodeOf([&] { ListenOn(port); }), WBEM_E_INVALID_PARAMETER);
    // ...and one taken after it was chosen keeps the server from starting.
    ::close(busy);
    ListenOn(port);
    // The port is taken again only after it was accepted, so the failure surfaces at start.
    const int taken = Listen(port);
    ASSERT_GE(taken, 0);
    Call(kWeb, "StartService");
    Object state = State(kWeb);
    EXPECT_EQ(state.Get("ServiceState").GetUInt32(), 1u);
    // The failed start leaves the service stopped, with this exit code reported.
    EXPECT_EQ(state.Get("ExitCode").GetUInt32(), 10048u);
    ::close(taken);

    // With the port freed, the next start succeeds and resets the exit code to 0.
    Call(kWeb, "StartService");
    state = State(kWeb);
    EXPECT_EQ(state.Get("ServiceState").GetUInt32(), 4u);
    EXPECT_EQ(state.Get("ExitCode").GetUInt32(), 0u);
}

TEST_F(Services, DaemonServicesFollowTheirStartModes) {
    struct Case {
        const char* path;
        const char* pidFile;
    };
    for (const Case c : {Case{"Tessaro_JobService.Name=\"tsrojobsvc\"", "tsrojobsvc.pid"},
                         Case{"Tessaro_HalyxService.Name=\"halyxsvc\"", "halyxsvc.pid"}}) {
        SCOPED_TRACE(c.path);
        // The class name is the path before the first dot, for example "Tessaro_JobService".
        const std::string cls = std::string(c.path).substr(0, std::string(c.path).find('.'));
        Call(c.path, "StartService");
        EXPECT_EQ(State(c.path).Get("ServiceState").GetUInt32(), 4u);
        const pid_t pid = PidIn(root() / "run" / c.pidFile);
        ASSERT_GT(pid, 0);
        Call(c.path, "StopService");
        EXPECT_EQ(State(c.path).Get("ServiceState").GetUInt32(), 1u);
        // A clean stop removes the pid file.
        EXPECT_FALSE(fs::exists(root() / "run" / c.pidFile));

        // A process that dies on its own leaves a non-zero exit code.
        Call(c.path, "StartService");
        ::kill(PidIn(root() / "run" / c.pidFile), SIGKILL);
        for (int i = 0; i < 200 && State(c.path).Get("ServiceState").GetUInt32() != 1u; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(State(c.path).Get("ServiceState").GetUInt32(), 1u);
        EXPECT_NE(State(c.path).Get("ExitCode").GetUInt32(), 0u);

        Object mode = In(cls, "ChangeStartMode");
        // Start mode 7 is refused. Mode 4 is accepted and, as the message below shows, disables
        // the service, so both services end the loop disabled.
        mode.Put("StartMode", Value::UInt32(7));
        EXPECT_THROW(services_->ExecMethod(c.path, "ChangeStartMode", mode, {}), CallFailure);
        mode.Put("StartMode", Value::UInt32(4));
        services_->ExecMethod(c.path, "ChangeStartMode", mode, {});
        EXPECT_EQ(State(c.path).Get("StartMode").GetUInt32(), 4u);
        EXPECT_THROW(Call(c.path, "StartService"), CallFailure) << "a disabled service does not start";
        EXPECT_EQ(State(c.path).Get("ServiceState").GetUInt32(), 1u);
    }

    // Automatic services start with the daemon; the others (the web server is manual on a
    // fresh root) stay as they are.
    Object automatic = In("Tessaro_HalyxService", "Set");
    // Set with start mode 2 makes the Halyx service automatic, as the comment above describes.
    automatic.Put("StartMode", Value::UInt32(2));
    services_->ExecMethod("Tessaro_HalyxService.Name=\"halyxsvc\"", "Set", automatic, {});
    // Only the automatic service starts; the job service was left disabled by the loop and the web
    // server is manual.
    provider::StartAutomaticServices(*server_->Context());
    EXPECT_EQ(State("Tessaro_HalyxService.Name=\"halyxsvc\"").Get("ServiceState").GetUInt32(), 4u);
    EXPECT_EQ(State("Tessaro_JobService.Name=\"tsrojobsvc\"").Get("ServiceState").GetUInt32(), 1u);
    EXPECT_EQ(State(kWeb).Get("ServiceState").GetUInt32(), 1u);
}

} // namespace
} // namespace provider_test
