#pragma once

// The client end of the provider protocol: a Services implementation over a connected
// transport. One reader thread dispatches replies to the waiting callers, so several calls may
// be in flight at once from any threads. Class definitions are fetched once per connection and
// cached. When the stream breaks, every pending and every later call fails with
// RPC_E_DISCONNECTED.

#include "platform/wmi/services.h"
#include "platform/wmi/transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::wmi {

struct ConnectionOptions {
    /// What NamespacePath() answers: the path as the caller named it, e.g. \\.\root\Tessaro.
    std::string namespacePath;
    /// The namespace asked for in the hello, e.g. root\Tessaro.
    std::string nameSpace;
    /// Told to the provider in the hello (locator.h's RPC_C_IMP_LEVEL_*).
    std::uint32_t impersonationLevel = 0;
    /// How long to wait for the provider's welcome.
    std::chrono::milliseconds handshakeTimeout{30000};
};

/// Performs the handshake over `transport` and returns the connection. Throws CallFailure: the
/// provider's refusal with its code (WBEM_E_INVALID_NAMESPACE, WBEM_E_ACCESS_DENIED, ...); a
/// stream that ends first with the transport's diagnosis (ProcessTransport::Diagnose) or
/// RPC_E_DISCONNECTED; no answer in time with RPC_S_SERVER_UNAVAILABLE as an HRESULT.
std::shared_ptr<Services> OpenConnection(std::unique_ptr<Transport> transport, const ConnectionOptions& options);

/// Splits a namespace path: "\\SERVER\root\Tessaro" (or with '/' separators) into the server
/// and "root\Tessaro"; a path without a server ("root\Tessaro") gives ".". False when the text
/// is not a namespace path (server names as ObjectPath accepts them, so never starting with '-').
bool SplitNamespacePath(std::string_view path, std::string& server, std::string& nameSpace);

} // namespace platform::wmi
