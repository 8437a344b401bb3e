#include "platform/wmi/in_process.h"

#include "platform/base/win32_error.h"
#include "platform/wmi/connection.h"
#include "platform/wmi/transport.h"

#include <cerrno>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform::wmi {

namespace {

// The client end; ending it shuts the socket down, so the server loop sees the end of the
// stream, and then waits for that loop to return.
class InProcessTransport final : public FdTransport {
public:
    InProcessTransport(int fd, std::thread server) : FdTransport(fd, fd), server_(std::move(server)) {}
    ~InProcessTransport() override {
        Shutdown();
        if (server_.joinable()) server_.join();
    }

private:
    std::thread server_;
};

} // namespace

std::shared_ptr<Services> ConnectInProcess(StreamServer serve, std::string_view namespacePath,
                                           const ConnectOptions& options) {
    std::string server;
    std::string nameSpace;
    if (!SplitNamespacePath(namespacePath, server, nameSpace)) {
        throw CallFailure(WBEM_E_INVALID_NAMESPACE, "'" + std::string(namespacePath) + "' is not a namespace path");
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw CallFailure(HResultFromWin32(Win32ErrorFromErrno(errno)), "cannot create a socket pair");
    }
    std::thread thread([serve = std::move(serve), fd = fds[1]] {
        try {
            serve(fd);
        } catch (...) {
            // The server's failure reaches the client as the end of the stream.
            ::close(fd);
        }
    });
    auto transport = std::make_unique<InProcessTransport>(fds[0], std::move(thread));
    ConnectionOptions connection;
    connection.namespacePath = std::string(namespacePath);
    connection.nameSpace = nameSpace;
    connection.impersonationLevel = options.impersonationLevel;
    return OpenConnection(std::move(transport), connection);
}

} // namespace platform::wmi
