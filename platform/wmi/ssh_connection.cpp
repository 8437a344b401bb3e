#include "platform/wmi/ssh_connection.h"

#include "platform/wmi/locator.h"
#include "platform/wmi/transport.h"

#include <cstdlib>
#include <vector>

namespace platform::wmi {

namespace {

constexpr char kProviderProgram[] = "tessaro-provider";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::shared_ptr<Services> ConnectRemote(const std::string& server, const ConnectionOptions& options) {
    std::string ssh = Environment("TESSARO_SSH");
    if (ssh.empty()) ssh = "ssh";
    std::vector<std::string> arguments = {ssh, "-o", "BatchMode=yes"};
    if (options.impersonationLevel >= RPC_C_IMP_LEVEL_DELEGATE) {
        arguments.insert(arguments.end(), {"-o", "ForwardAgent=yes"});
    }
    arguments.insert(arguments.end(), {server, kProviderProgram, "--stdio"});
    std::unique_ptr<ProcessTransport> transport;
    try {
        transport = ProcessTransport::Start(ssh, arguments);
    } catch (const CallFailure& failure) {
        throw CallFailure(failure.Code(), "cannot run '" + ssh + "' to reach " + server);
    }
    return OpenConnection(std::move(transport), options);
}

} // namespace platform::wmi
