#pragma once

// The console's connection to one provider namespace (\\.\root\Tessaro, \\HOST\root\Tessaro),
// reached through the installed platform::wmi locator with the identity of the current user.
//
// Every provider call raises its failure through CheckWMIResult (wmi_result_check.h): a
// WMIClientException when the provider explained the failure with an extended error, else a
// ComException with the code. GetClass, GetInstance, EnumerateInstances, ExecMethod and
// ExecMethodAsync retry exactly once when the call fails with RPC_E_DISCONNECTED: they connect
// again with the stored path and level, replace the stored connection and repeat the call; the
// second outcome is final. No other code is retried.
//
// Used on one thread (the user-interface thread); only WMICallResult may travel.

#include "manager/client/wmi_call_result.h"
#include "manager/client/wmi_class.h"
#include "manager/client/wmi_context.h"
#include "manager/client/wmi_instance_enumerator.h"
#include "manager/client/wmi_object.h"
#include "platform/wmi/locator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// The error code of a security package that refuses delegation.
inline constexpr HRESULT kDelegationRefused = HResult(0x80070721);

class WMIConnection {
public:
    /// Not connected: empty path, level RPC_C_IMP_LEVEL_DEFAULT (0). Calls before a successful
    /// Connect raise ComException(E_POINTER).
    WMIConnection() = default;
    WMIConnection(const WMIConnection&) = delete;
    WMIConnection& operator=(const WMIConnection&) = delete;

    /// Connects to the namespace with the requested impersonation level. With
    /// RPC_C_IMP_LEVEL_DELEGATE the connection is probed with GetClass("__SystemClass"): a probe
    /// failing with 0x80070721 (delegation refused) falls back to a connection at
    /// RPC_C_IMP_LEVEL_IMPERSONATE without a further probe; any other probe failure falls back
    /// the same way and probes once more. A failed connection, or a failed second probe, raises
    /// ComException "Cannot connect to WMI namespace '%s'" (the path) with the failure's code,
    /// and leaves an existing connection as it was. On success the path, the requested level
    /// (even after a fall-back) and the connection are stored.
    void Connect(const std::string& namespacePath, std::uint32_t impersonationLevel);

    bool IsConnected() const { return services_ != nullptr; }
    const std::string& GetNamespacePath() const { return namespacePath_; }
    /// The level asked for at Connect.
    std::uint32_t GetImpersonationLevel() const { return impersonationLevel_; }

    /// A class definition by class name, or by a class path such as
    /// \\.\root\Tessaro:Tessaro_Repository (a malformed path raises
    /// ComException(WBEM_E_INVALID_OBJECT_PATH)).
    WMIClass GetClass(std::string_view classNameOrPath);

    /// The instance at an object path (WMIObjectPath, or `Class=@` for a singleton). With
    /// `missingAllowed`, a missing instance (WBEM_E_NOT_FOUND) gives an empty WMIObject instead of
    /// an error.
    WMIObject GetInstance(std::string_view path, bool missingAllowed = false);

    /// Every instance of the class (and its subclasses).
    WMIInstanceEnumerator EnumerateInstances(std::string_view className);

    /// Calls a method on the class name (static methods) or on an instance path; `in` is the
    /// filled in-parameters object (WMIObject::GetMethodParameters) or empty. Returns the
    /// out-parameters.
    WMIObject ExecMethod(std::string_view path, std::string_view method, const WMIObject& in);

    /// Starts the same call with the context's values and returns at once; the outcome arrives
    /// through the WMICallResult. Only the start is retried after a disconnection.
    WMICallResult ExecMethodAsync(std::string_view path, std::string_view method, const WMIObject& in,
                                  const WMIContext& context);

private:
    // Runs `call` on the stored connection with the single reconnect; failures are raised
    // through CheckWMIResult.
    template <class F>
    auto Call(F&& call);

    std::string namespacePath_;
    std::uint32_t impersonationLevel_ = platform::wmi::RPC_C_IMP_LEVEL_DEFAULT;
    std::shared_ptr<platform::wmi::Services> services_;
};
