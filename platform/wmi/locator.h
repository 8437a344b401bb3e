#pragma once

// Finding and connecting to a provider namespace by its path:
//   \\.\root\Tessaro, \\.\root\CIMV2   the local provider (over its Unix socket);
//   \\HOST\root\...                     a remote computer (the provider run through ssh).
// Tests install their own locator with SetLocator.

#include "platform/wmi/services.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::wmi {

/// RPC impersonation levels a client may ask for.
inline constexpr std::uint32_t RPC_C_IMP_LEVEL_DEFAULT = 0;
inline constexpr std::uint32_t RPC_C_IMP_LEVEL_IDENTIFY = 2;
inline constexpr std::uint32_t RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr std::uint32_t RPC_C_IMP_LEVEL_DELEGATE = 4;

struct ConnectOptions {
    /// With RPC_C_IMP_LEVEL_DELEGATE the provider may act on other computers with the caller's
    /// credentials; a server that does not allow that fails calls with 0x80070721.
    std::uint32_t impersonationLevel = RPC_C_IMP_LEVEL_DEFAULT;
};

class Locator {
public:
    virtual ~Locator() = default;
    /// Connects to the namespace. Throws CallFailure: an unreachable or unknown host gives a code
    /// of the RPC range (0x800706BA), refused access 0x80070005 or WBEM_E_ACCESS_DENIED, a missing
    /// namespace or a server that is not installed WBEM_E_INVALID_NAMESPACE.
    virtual std::shared_ptr<Services> ConnectServer(std::string_view namespacePath, const ConnectOptions& options) = 0;
};

/// The installed locator, or the real one when none is installed.
Locator& CurrentLocator();
/// Installs a locator (not owned); null restores the real one.
void SetLocator(Locator* locator);

/// The real locator (defined with the transports).
Locator& RealLocator();

} // namespace platform::wmi
