// The real locator: the local provider over its Unix socket (started on demand), a remote one
// through ssh.
//
// Impersonation levels on these transports: the provider always acts as the user it knows the
// caller to be (the socket peer, or the ssh login), so DEFAULT, IDENTIFY and IMPERSONATE are
// the same. DELEGATE lets the provider reach other computers with the caller's credentials:
// over ssh it forwards the caller's ssh agent; on the local socket the caller's own session is
// already at hand, so it is the same as IMPERSONATE. No level is ever refused.

#include "platform/accounts/accounts.h"
#include "platform/base/install_paths.h"
#include "platform/base/win32_error.h"
#include "platform/base/system_root.h"
#include "platform/wmi/connection.h"
#include "platform/wmi/locator.h"
#include "platform/wmi/ssh_connection.h"
#include "platform/wmi/transport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform::wmi {

namespace {

namespace fs = std::filesystem;

constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr char kProviderProgram[] = "tessaro-provider";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $TESSARO_PROVIDER, else shipped with the running program (FindShippedFile), else on PATH;
// empty when not found.
std::string FindProvider() {
    if (const std::string configured = Environment("TESSARO_PROVIDER"); !configured.empty()) {
        return ::access(configured.c_str(), X_OK) == 0 ? configured : std::string();
    }
    if (const fs::path shipped = FindShippedFile(kProviderProgram, nullptr); ::access(shipped.c_str(), X_OK) == 0) {
        return shipped.string();
    }
    return SearchPath(kProviderProgram);
}

CallFailure Unavailable(const std::string& what) {
    return CallFailure(HResultFromWin32(RPC_S_SERVER_UNAVAILABLE), what);
}

std::shared_ptr<Services> ConnectLocal(const ConnectionOptions& options) {
    const fs::path root = SystemRoot();
    const fs::path socket = root / "run" / "provider.sock";
    int error = 0;
    auto transport = ConnectUnixSocket(socket, error);
    if (!transport) {
        if (error == EACCES || error == EPERM) {
            throw CallFailure(E_ACCESSDENIED, "access to the provider socket " + socket.string() + " is denied");
        }
        if (error != ENOENT && error != ECONNREFUSED) {
            throw Unavailable("cannot connect to " + socket.string() + ": " + std::strerror(error));
        }
        std::error_code ignored;
        if (!fs::exists(root / "provider.db", ignored)) {
            throw CallFailure(WBEM_E_INVALID_NAMESPACE,
                              "the server is not installed (no provider state under " + root.string() + ")");
        }
        // Only the root's owner (or root) starts its provider: a provider started by anyone
        // else could not run the system-wide server and must not try to as that user.
        struct stat info {};
        if (::geteuid() != 0 && (::stat(root.c_str(), &info) != 0 || info.st_uid != ::geteuid())) {
            throw Unavailable("the provider of " + root.string() +
                              " is not running and only its owner can start it (on a system server: "
                              "systemctl start tessaro-provider.socket)");
        }
        const std::string program = FindProvider();
        if (program.empty()) {
            throw CallFailure(WBEM_E_INVALID_NAMESPACE, "the provider program cannot be found");
        }
        if (const int started = StartDetached(program, {program, "--root", root.string()}); started != 0) {
            throw CallFailure(HResultFromWin32(Win32ErrorFromErrno(started)), "cannot start the provider " + program);
        }
        const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
        while (!(transport = ConnectUnixSocket(socket, error))) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw Unavailable("the provider did not start; see " + (root / "logs" / "provider.log").string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return OpenConnection(std::move(transport), options);
}

class SocketAndSshLocator final : public Locator {
public:
    std::shared_ptr<Services> ConnectServer(std::string_view namespacePath, const ConnectOptions& options) override {
        std::string server;
        std::string nameSpace;
        if (!SplitNamespacePath(namespacePath, server, nameSpace)) {
            throw CallFailure(WBEM_E_INVALID_NAMESPACE, "'" + std::string(namespacePath) + "' is not a namespace path");
        }
        ConnectionOptions connection;
        connection.namespacePath = std::string(namespacePath);
        connection.nameSpace = nameSpace;
        connection.impersonationLevel = options.impersonationLevel;
        std::string why;
        const auto computer = ParseComputerName(server, &why);
        if (!computer) throw CallFailure(WBEM_E_INVALID_NAMESPACE, why);
        if (computer->IsLocal()) return ConnectLocal(connection);
        return ConnectRemote(*computer, connection);
    }
};

} // namespace

Locator& RealLocator() {
    static SocketAndSshLocator locator;
    return locator;
}

} // namespace platform::wmi
