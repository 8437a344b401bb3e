#pragma once

// A connection to a provider that runs in this process, for tests and tools: the provider's
// server loop serves one end of a socket pair on a thread of its own and the ordinary client
// works over the other end, so the same protocol code runs as over the socket or ssh.

#include "platform/wmi/locator.h"
#include "platform/wmi/services.h"

#include <functional>
#include <memory>
#include <string_view>

namespace platform::wmi {

/// Serves one connection on `fd` (a connected socket, which the function owns and closes) and
/// returns when the connection has ended.
using StreamServer = std::function<void(int fd)>;

/// Connects to `namespacePath` (e.g. \\.\root\Tessaro; the server part is not used) over a
/// socket pair served by `serve` on a new thread. The thread is joined when the returned
/// connection (and every CallResult made by it) is gone. Throws CallFailure as
/// OpenConnection does, WBEM_E_INVALID_NAMESPACE for a path that is not a namespace path.
std::shared_ptr<Services> ConnectInProcess(StreamServer serve, std::string_view namespacePath,
                                           const ConnectOptions& options = {});

} // namespace platform::wmi
